// The WebDAV plug-in as start-up registers it: its connector and forms found by name, and the
// settings form's self-signed switch, read when the form is built and written when it goes.

#include <gtest/gtest.h>

#include "Foundation/NSUserDefaults.h"
#include "UIKit/UIAlertView.h"
#include "export/ExportViewController.h"
#include "plugins/webdav/WebDavExportSettingsViewController.h"
#include "plugins/webdav/WebDavExportViewController.h"
#include "plugins/webdav/WebDavPlugin.h"
#include "plugins/webdav/WebDavTrustingRequest.h"
#include "webdav/WebDavTestSupport.h"

namespace {

class WebDavFormTest : public folivo::test::WebDavTest {
protected:
    // The plug-in is registered on top of the shared setup, so lookups by the name "WebDav" find
    // its connector and forms.
    void SetUp() override {
        WebDavTest::SetUp();
        registerWebDavPlugin();
    }
    // Looks up the settings form by plug-in name and builds its view, so its elements exist before
    // any test reads them.
    std::shared_ptr<WebDavExportSettingsViewController> form() {
        auto form = std::dynamic_pointer_cast<WebDavExportSettingsViewController>(
            ExportSettingsViewController::exportSettingsViewControllerForPlugin("WebDav"));
        EXPECT_TRUE(form);
        form->view();  // builds the form
        return form;
    }
};

TEST_F(WebDavFormTest, ThePlugInIsFoundByItsName) {
    EXPECT_TRUE(std::dynamic_pointer_cast<WebDavEngine>(Engine::engineForPlugin("WebDav")));
    EXPECT_EQ(Engine::engineForPlugin("WebDav")->pluginName(), "WebDav");
    auto settings = form();
    // Both the host placeholder and the default scheme point to https.
    EXPECT_EQ(settings->hostElement()->placeholder().rfind("https://", 0), 0u);
    EXPECT_EQ(settings->defaultURLScheme(), "https");
    // A container with one exportable, set to this plug-in, is enough to choose the export form by
    // plug-in.
    auto job = ExportContainer::initWithExportables({std::make_shared<Exportable>("Scan", "document", std::nullopt)});
    job->setPlugin("WebDav");
    auto exportForm = std::dynamic_pointer_cast<WebDavExportViewController>(ExportViewController::exportViewControllerForExportContainer(*job));
    ASSERT_TRUE(exportForm);
    EXPECT_EQ(exportForm->titleForTitleLabel(), "Filename");
}

TEST_F(WebDavFormTest, TheSwitchIsKeptUnlessTheUserChangesIt) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setBoolForKey(true, WebDavEngine::kSelfSignedCertificateKey);
    WebDavAcceptedCertificates::rememberKeyForServer("sha256//key", "127.0.0.1:8443");

    auto settings = form();
    EXPECT_TRUE(settings->selfSignedElement()->boolValue());
    // When the form goes, it writes the switch; left untouched, both the stored flag and the
    // accepted key stay.
    settings->viewWillDisappear(false);
    EXPECT_TRUE(defaults->boolForKey(WebDavEngine::kSelfSignedCertificateKey));
    EXPECT_EQ(WebDavAcceptedCertificates::keyForServer("127.0.0.1:8443"), "sha256//key");

    // Switched off, the accepted certificate is forgotten; back on, none is remembered.
    settings = form();
    settings->selfSignedElement()->setBoolValue(false);
    // Each setBoolValue is followed by the element's onValueChanged, as a user's toggle would run
    // it.
    settings->selfSignedElement()->onValueChanged()(*settings->selfSignedElement());
    settings->selfSignedElement()->setBoolValue(true);
    settings->selfSignedElement()->onValueChanged()(*settings->selfSignedElement());
    settings->viewWillDisappear(false);
    EXPECT_TRUE(defaults->boolForKey(WebDavEngine::kSelfSignedCertificateKey));
    // Switching off dropped the key, and switching back on restores only the flag, not the key.
    EXPECT_EQ(WebDavAcceptedCertificates::keyForServer("127.0.0.1:8443"), "");
}

TEST_F(WebDavFormTest, ClearingTheLoginForgetsTheAcceptedCertificatesAndShowsTheSwitchOn) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setBoolForKey(true, WebDavEngine::kSelfSignedCertificateKey);
    WebDavAcceptedCertificates::rememberKeyForServer("sha256//key", "127.0.0.1:8443");
    signIn("https://127.0.0.1:8443/dav");

    // Signed in, the form offers nothing but "Clear login": the switch is out of reach.
    auto settings = form();
    settings->viewWillAppear(false);
    // Signed in, the login section shows a single element, the clear-login button.
    ASSERT_EQ(settings->loginSection()->visibleElements().size(), 1u);
    EXPECT_EQ(settings->loginButton()->title(), "Clear login");
    // Running the button's onSelected handler clears the stored login.
    settings->loginButton()->onSelected()(*settings->loginButton());
    EXPECT_FALSE(settings->hasCredentials());
    EXPECT_EQ(WebDavAcceptedCertificates::keyForServer("127.0.0.1:8443"), "") << "a new sign-in takes the server's new certificate";
    // After clearing, the switch is visible again and shows the stored value, which is still on.
    EXPECT_FALSE(settings->selfSignedElement()->isHidden());
    EXPECT_TRUE(settings->selfSignedElement()->boolValue());
    EXPECT_TRUE(defaults->boolForKey(WebDavEngine::kSelfSignedCertificateKey));
}

}  // namespace
