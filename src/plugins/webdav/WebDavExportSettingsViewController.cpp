/*
 * Adds the self-signed certificate switch to the server login section and keeps it in step with
 * the engine. The switch starts from the stored setting, switching it off takes effect at once,
 * and the final state is stored when the view goes away.
 */
#include "plugins/webdav/WebDavExportSettingsViewController.h"

#include "Foundation/NSBundle.h"
#include "plugins/webdav/WebDavEngine.h"

std::shared_ptr<FormSection> WebDavExportSettingsViewController::createLoginSection() {
    auto section = LoginPasswordHostExportSettingsViewController::createLoginSection();
    // If the engine is not a WebDavEngine, the switch starts off and none of its changes are
    // stored.
    auto webDav = std::dynamic_pointer_cast<WebDavEngine>(engine());
    selfSignedElement_ = std::make_shared<FormBooleanElement>(NSLocalizedString("Self-signed certificate"),
                                                              webDav && webDav->isSelfSignedCertificate());
    // A weak reference, so the form's callback does not keep the engine alive.
    std::weak_ptr<WebDavEngine> weakEngine = webDav;
    selfSignedElement_->setOnValueChanged([weakEngine](FormElement& element) {
        // Switching off forgets the certificates taken so far at once, as the user sees it happen.
        auto engine = weakEngine.lock();
        // Only switching off is applied here; switching on is stored in viewWillDisappear.
        if (engine && !static_cast<FormBooleanElement&>(element).boolValue()) engine->setIsSelfSignedCertificate(false);
    });
    section->addElement(selfSignedElement_);
    return section;
}

void WebDavExportSettingsViewController::viewWillDisappear(bool animated) {
    LoginPasswordHostExportSettingsViewController::viewWillDisappear(animated);
    if (auto webDav = std::dynamic_pointer_cast<WebDavEngine>(engine()); webDav && selfSignedElement_)
        webDav->setIsSelfSignedCertificate(selfSignedElement_->boolValue());
}
