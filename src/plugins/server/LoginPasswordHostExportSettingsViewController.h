#pragma once
// The settings form of the server connectors: host, port, login, password and root path, checked
// before they are handed to the connector (which only stores them). The entries show only while
// nobody is signed in; signed in, the section holds the button that signs out.
//
// The form base does not yet build the credentials section or refresh it; until it does, this form
// builds its own root (the plug-in's title over the login section) and runs the refresh itself,
// under the hook names the base will call.

#include <memory>
#include <optional>
#include <string>

#include "Forms/FormButtonElement.h"
#include "Forms/FormEntryElement.h"
#include "Forms/FormSection.h"
#include "Foundation/NSURL.h"
#include "export/ExportSettingsViewController.h"
#include "plugins/server/LoginPasswordHostEngine.h"

// Raised by the abstract placeholders.
inline constexpr std::string_view LoginPasswordHostImplementMeException = "Implement me!";

class LoginPasswordHostExportSettingsViewController : public ExportSettingsViewController, public ExportEngineLoginDelegate {
public:
    explicit LoginPasswordHostExportSettingsViewController(std::string pluginName);

    // A new form of `Form` for the plug-in, its connector made with the form as login delegate.
    template <class Form>
    static std::shared_ptr<Form> create(const std::string& pluginName) {
        auto form = std::make_shared<Form>(pluginName);
        form->attachEngine();
        return form;
    }

    virtual std::string hostPlaceholder() const;
    std::string rootPlaceholder() const { return "/some/path"; }
    virtual std::string portPlaceholder() const;
    // The scheme assumed for a host typed without one; none in the base.
    virtual std::string defaultURLScheme() const { return ""; }

    virtual std::shared_ptr<FormSection> createLoginSection();
    virtual void refreshLoginSection();
    virtual void login();
    void logout();
    bool hasCredentials();
    std::string loginButtonTitle();
    std::string sectionFooter();

    // The entered values: the host as typed, the port when it reads as 1 or more, the root as typed.
    std::string host() const;
    std::optional<int64_t> port() const;
    std::string rootPath() const;
    // The host text read as a URL, with the default scheme put in front when it names none.
    std::optional<NSURL> hostURL() const;
    // Shows "Invalid Login Details" with every problem and answers false, or answers true.
    bool validatesForm();

    void engineDidLogin() override;
    void engineLoginFailedWithError(const std::optional<NSError>& error) override;
    void engineDidLogout() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    const std::shared_ptr<LoginPasswordHostEngine>& engine() const { return engine_; }
    bool incorrectCredentials() const { return incorrectCredentials_; }
    const std::shared_ptr<FormSection>& loginSection() const { return loginSection_; }
    const std::shared_ptr<FormButtonElement>& loginButton() const { return loginButton_; }
    const std::shared_ptr<FormEntryElement>& hostElement() const { return hostElement_; }
    const std::shared_ptr<FormEntryElement>& portElement() const { return portElement_; }
    const std::shared_ptr<FormEntryElement>& loginElement() const { return loginElement_; }
    const std::shared_ptr<FormEntryElement>& passwordElement() const { return passwordElement_; }
    const std::shared_ptr<FormEntryElement>& rootPathElement() const { return rootPathElement_; }

    // The integer a text starts with (blanks, a sign, digits), 0 when it starts with none.
    static int64_t integerValueOfText(const std::string& text);

protected:
    // The rows of the login section besides the button, in order; a subclass may add its own.
    std::vector<std::shared_ptr<FormElement>> loginEntries_;

private:
    void attachEngine();

    std::shared_ptr<LoginPasswordHostEngine> engine_;
    bool incorrectCredentials_ = false;
    std::shared_ptr<FormSection> loginSection_;
    std::shared_ptr<FormButtonElement> loginButton_;
    std::shared_ptr<FormEntryElement> hostElement_;
    std::shared_ptr<FormEntryElement> portElement_;
    std::shared_ptr<FormEntryElement> loginElement_;
    std::shared_ptr<FormEntryElement> passwordElement_;
    std::shared_ptr<FormEntryElement> rootPathElement_;
};
