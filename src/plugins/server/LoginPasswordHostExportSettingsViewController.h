#pragma once
// The settings form of the server connectors: host, port, login, password and root path, checked
// before they are handed to the connector (which only stores them). The entries show only while
// nobody is signed in; signed in, the section holds the button that signs out.
//
// The form base builds the root, adds its login button to the section made here, hears the
// connector's sign-in and refreshes; this form supplies the entries, their check and the sign-in.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Forms/FormEntryElement.h"
#include "Forms/FormSection.h"
#include "Foundation/NSURL.h"
#include "export/ExportSettingsViewController.h"
#include "plugins/server/LoginPasswordHostEngine.h"

// Raised by the abstract placeholders.
inline constexpr std::string_view LoginPasswordHostImplementMeException = "Implement me!";

class LoginPasswordHostExportSettingsViewController : public ExportSettingsViewController {
public:
    using ExportSettingsViewController::ExportSettingsViewController;

    virtual std::string hostPlaceholder() const;
    std::string rootPlaceholder() const { return "/some/path"; }
    virtual std::string portPlaceholder() const;
    // The scheme assumed for a host typed without one; none in the base.
    virtual std::string defaultURLScheme() const { return ""; }

    std::shared_ptr<FormSection> createLoginSection() override;
    void refreshLoginSection() override;
    void login() override;
    void credentialsSaved() override;

    // The entered values: the host as typed, the port when it reads as 1 or more, the root as typed.
    std::string host() const;
    std::optional<int64_t> port() const;
    std::string rootPath() const;
    // The host text read as a URL, with the default scheme put in front when it names none.
    std::optional<NSURL> hostURL() const;
    // Shows "Invalid Login Details" with every problem and answers false, or answers true.
    bool validatesForm();

    // The plug-in's connector as a server connector; null when the plug-in has none.
    std::shared_ptr<LoginPasswordHostEngine> serverEngine() const;
    const std::shared_ptr<FormEntryElement>& hostElement() const { return hostElement_; }
    const std::shared_ptr<FormEntryElement>& portElement() const { return portElement_; }
    const std::shared_ptr<FormEntryElement>& loginElement() const { return loginElement_; }
    const std::shared_ptr<FormEntryElement>& passwordElement() const { return passwordElement_; }
    const std::shared_ptr<FormEntryElement>& rootPathElement() const { return rootPathElement_; }

    // The integer a text starts with (blanks, a sign, digits), 0 when it starts with none.
    static int64_t integerValueOfText(const std::string& text);

private:
    std::shared_ptr<FormEntryElement> hostElement_;
    std::shared_ptr<FormEntryElement> portElement_;
    std::shared_ptr<FormEntryElement> loginElement_;
    std::shared_ptr<FormEntryElement> passwordElement_;
    std::shared_ptr<FormEntryElement> rootPathElement_;
};
