/*
 * Implements the plug-in settings form around a mutex-guarded registry that maps plug-in names to
 * form factories. exportSettingsViewControllerForPlugin copies a factory out of the registry,
 * builds the form, and makes it its connector's weak login delegate. viewDidLoad builds the rows
 * and keeps them in members, and refreshLoginSection later updates those rows in place. The
 * connector's login callbacks, viewWillAppear and the app becoming active all end in
 * refreshLoginSection. The folder picker is pushed onto this form's navigation stack and pops back
 * to it on pick or cancel. The Email and Twitter forms run the base viewDidLoad and then set their
 * own root.
 */
#include "export/ExportSettingsViewController.h"

#include <map>
#include <mutex>

#include "Foundation/NSBundle.h"
#include "Forms/FormRootElement.h"
#include "Logging/Logging.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"
#include "export/ExportInfo.h"
#include "export/ExportUserDefaults.h"
#include "store/Settings.h"
#include "store/StringFormat.h"

namespace {

// A function-local static is built on first call, and C++11 makes that thread-safe, so
// registration works even from another unit's static initialization, whatever the order.
std::mutex& registeredFormsMutex() {
    static std::mutex mutex;
    return mutex;
}

// Touch this only while holding registeredFormsMutex. The transparent std::less<> comparator
// allows lookups by string-like keys.
std::map<std::string, ExportSettingsViewController::Factory, std::less<>>& registeredForms() {
    static std::map<std::string, ExportSettingsViewController::Factory, std::less<>> forms;
    return forms;
}

// Returns a copy of the factory, so the caller runs it after the lock is released; a factory that
// registers or looks up forms cannot deadlock on this non-recursive mutex. An unknown name gives
// an empty Factory.
ExportSettingsViewController::Factory registeredFormFor(const std::string& pluginName) {
    std::lock_guard lock(registeredFormsMutex());
    auto it = registeredForms().find(pluginName);
    return it == registeredForms().end() ? ExportSettingsViewController::Factory{} : it->second;
}

// The plug-in's localized title. It is used for the form's title and for both footer texts.
std::string pluginTitle(const std::string& pluginName) { return ExportInfo::sharedExportInfo().localizedTitleForPlugin(pluginName); }

}  // namespace

// The root starts as an empty grouped form and viewDidLoad replaces it. engine_'s initializer
// reads pluginName_, which is safe only because pluginName_ is declared before engine_; swapping
// those declarations would pass an unconstructed string.
ExportSettingsViewController::ExportSettingsViewController(std::string pluginName)
    : FVFormViewController([] {
          auto root = std::make_shared<FormRootElement>();
          root->setGrouped(true);
          return root;
      }()),
      pluginName_(std::move(pluginName)),
      engine_(Engine::engineForPlugin(pluginName_)) {
    // The observer is this object itself and is removed with it.
    NSNotificationCenter::defaultCenter().addObserverSelectorNameObject(
        static_cast<const void*>(this), [this](const NSNotification&) { applicationDidBecomeActive(); },
        std::string(UIApplicationDidBecomeActiveNotification), nullptr);
}

// Removing by the same this key also drops the block that captured raw this, so no notification
// reaches a destroyed form.
ExportSettingsViewController::~ExportSettingsViewController() {
    NSNotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
}

void ExportSettingsViewController::registerExportSettingsFormForPlugin(const std::string& pluginName, Factory factory) {
    std::lock_guard lock(registeredFormsMutex());
    registeredForms().insert_or_assign(pluginName, std::move(factory));
}

// Erasing a name that is not registered does nothing. Forms already built keep working, because
// they never consult the registry again.
void ExportSettingsViewController::unregisterExportSettingsFormForPlugin(const std::string& pluginName) {
    std::lock_guard lock(registeredFormsMutex());
    registeredForms().erase(pluginName);
}

// True only when a non-empty factory is registered. No form is built.
bool ExportSettingsViewController::pluginHasSettingsController(const std::string& pluginName) {
    return static_cast<bool>(registeredFormFor(pluginName));
}

std::shared_ptr<ExportSettingsViewController> ExportSettingsViewController::exportSettingsViewControllerForPlugin(
    const std::string& pluginName) {
    auto factory = registeredFormFor(pluginName);
    // With no registered factory, no form is built and null is returned.
    if (!factory) return nullptr;
    // The factory runs outside the lock. It may return null, which the next line checks.
    auto form = factory(pluginName);
    // The connector reports its sign-in to the form, which it must not keep alive.
    if (form && form->engine_) form->engine_->setLoginDelegate(std::weak_ptr<ExportEngineLoginDelegate>(form));
    return form;
}

// Not cached: each call asks ExportUserDefaults again by plug-in name, so values changed elsewhere
// are seen.
std::shared_ptr<ExportUserDefaults> ExportSettingsViewController::defaults() const {
    return ExportUserDefaults::defaultsForPlugin(pluginName_);
}

// Calls the virtual createLoginSection once, so a connector form's own section is used. The footer
// is set once at creation; refreshLoginSection rewrites it afterwards.
std::shared_ptr<FormSection> ExportSettingsViewController::loginSection() {
    if (!loginSection_) loginSection_ = createLoginSection();
    return loginSection_;
}

std::shared_ptr<FormSection> ExportSettingsViewController::createLoginSection() {
    auto section = std::make_shared<FormSection>(NSLocalizedString("Credentials"));
    section->setFooter(sectionFooter());
    return section;
}

void ExportSettingsViewController::viewDidLoad() {
    FVFormViewController::viewDidLoad();
    // A form made outside the lookup (a subclass made directly) still hears its connector.
    if (engine_ && !engine_->loginDelegate())
        engine_->setLoginDelegate(std::weak_ptr<ExportEngineLoginDelegate>(std::dynamic_pointer_cast<ExportSettingsViewController>(shared_from_this())));
    // Navigation buttons are set before the form is built, so Done's enabled state reflects the
    // sign-in from the start.
    setupNavigation();

    const auto& info = ExportInfo::sharedExportInfo();
    auto form = std::make_shared<FormRootElement>(pluginTitle(pluginName_));
    form->setGrouped(true);
    form->setControllerName(kClassName);

    // Element blocks capture a weak reference. The form owns its root, the root owns the elements
    // and the elements own the blocks, so a strong capture would keep the form alive forever.
    std::weak_ptr<UIViewController> weakSelf = std::static_pointer_cast<UIViewController>(shared_from_this());
    loginButton_ = std::make_shared<FormButtonElement>(loginButtonTitle());
    loginButton_->setOnSelected([weakSelf](FormElement&) {
        auto self = std::dynamic_pointer_cast<ExportSettingsViewController>(weakSelf.lock());
        if (!self) return;
        // The same button toggles the session: signed in means sign out, otherwise sign in.
        // loginButtonTitle uses the same test, so the label matches the action.
        if (self->hasCredentials()) {
            self->logout();
        } else {
            self->login();
        }
    });
    auto credentials = loginSection();
    credentials->addElement(loginButton_);
    form->addSection(credentials);

    // The section exists only when ExportInfo reports auto-upload support. Otherwise
    // autoUploadEnabledElement_ and directoryLabel_ stay null, and refreshLoginSection checks for
    // that.
    if (info.supportsAutoUpload(pluginName_)) {
        autoUploadSection_ = std::make_shared<FormSection>(NSLocalizedString("Auto Upload"));
        const bool enabled = defaults()->isAutoUploadEnabled();
        autoUploadEnabledElement_ = std::make_shared<FormBooleanElement>(NSLocalizedString("Automatically upload"), enabled);
        // Switch changes stay blocked until the connector is signed in. A plug-in without a
        // connector counts as signed in.
        autoUploadEnabledElement_->setEnabled(hasCredentials());
        autoUploadEnabledElement_->setOnValueChanged([weakSelf](FormElement& element) {
            if (auto self = std::dynamic_pointer_cast<ExportSettingsViewController>(weakSelf.lock()))
                self->autoUploadSwitched(static_cast<FormBooleanElement&>(element).boolValue());
        });
        autoUploadSection_->addElement(autoUploadEnabledElement_);
        // The folder row is added only when the plug-in needs a folder, and it is hidden while
        // auto-upload is off.
        if (info.requiresFolder(pluginName_)) {
            auto folder = defaults()->directoryForType(ExportUserDefaults::AutoUploadDirectory);
            // Shows empty text when no folder is remembered.
            directoryLabel_ = std::make_shared<FormLabelElement>(NSLocalizedString("Folder"), folder ? folder->displayTitle() : "");
            directoryLabel_->setObject(folder);
            directoryLabel_->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
            directoryLabel_->setHidden(!enabled);
            directoryLabel_->setOnSelected([weakSelf](FormElement&) {
                if (auto self = std::dynamic_pointer_cast<ExportSettingsViewController>(weakSelf.lock())) self->chooseAutoUploadFolder();
            });
            autoUploadSection_->addElement(directoryLabel_);
        }
        form->addSection(autoUploadSection_);
    }
    setRoot(form);
}

// Runs on each appearance. After the base call, the refresh picks up sign-in or defaults changes
// made while the form was covered, for example by a login screen or the picker.
void ExportSettingsViewController::viewWillAppear(bool animated) {
    setupNavigation();
    FVFormViewController::viewWillAppear(animated);
    refreshLoginSection();
}

void ExportSettingsViewController::applicationDidBecomeActive() {
    // The notification can arrive before the view exists. Skipping the refresh then avoids
    // building the login section and touching a table that is not loaded.
    if (isViewLoaded()) refreshLoginSection();
}

void ExportSettingsViewController::setupNavigation() {
    auto navigation = navigationController();
    // "Alone" means this form is the only, root controller of its navigation stack, as when it is
    // presented on its own. Only then does it get Done and Cancel.
    const bool alone = navigation && navigation->viewControllers().size() == 1 && navigation->viewControllers().front().get() == this;
    auto item = navigationItem();
    if (!alone) {
        // Pushed on another stack (the settings screen): the ordinary back button only.
        item->setRightBarButtonItem(nullptr);
        item->setLeftBarButtonItem(nullptr);
        return;
    }
    // Buttons are added once. Later calls keep the existing Done, whose enabled state
    // refreshLoginSection updates.
    if (item->rightBarButtonItem()) return;
    std::weak_ptr<UIViewController> weakSelf = std::static_pointer_cast<UIViewController>(shared_from_this());
    auto doneButton = UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem::Done, [weakSelf](UIBarButtonItem&) {
        if (auto self = std::dynamic_pointer_cast<ExportSettingsViewController>(weakSelf.lock())) self->done();
    });
    doneButton->setAccessibilityLabel(NSLocalizedString("Done"));
    doneButton->setEnabled(hasCredentials());
    item->setRightBarButtonItem(doneButton);
    auto cancelButton = UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem::Cancel, [weakSelf](UIBarButtonItem&) {
        if (auto self = std::dynamic_pointer_cast<ExportSettingsViewController>(weakSelf.lock())) self->cancel();
    });
    cancelButton->setAccessibilityLabel(NSLocalizedString("Cancel"));
    item->setLeftBarButtonItem(cancelButton);
}

// The connector decides. Without one the answer is true, so Done is enabled and the auto-upload
// switch is usable.
bool ExportSettingsViewController::hasCredentials() { return engine_ ? engine_->hasCredentials() : true; }

std::string ExportSettingsViewController::loginButtonTitle() {
    return hasCredentials() ? NSLocalizedString("Clear login") : NSLocalizedString("Login");
}

std::string ExportSettingsViewController::sectionFooter() {
    // Being signed in takes precedence over incorrectCredentials_. After a failed attempt and a
    // later success, the footer says the login is saved even though the flag stays set.
    if (hasCredentials()) return StringFormat::fill(NSLocalizedString("%@ login info is saved."), {pluginTitle(pluginName_)});
    if (incorrectCredentials_) return StringFormat::fill(NSLocalizedString("Failed to login into %@."), {pluginTitle(pluginName_)});
    // Shows no footer text when signed out with no failed attempt.
    return "";
}

void ExportSettingsViewController::refreshLoginSection() {
    const bool signedIn = hasCredentials();
    if (loginButton_) loginButton_->setTitle(loginButtonTitle());
    if (auto section = loginSection()) section->setFooter(sectionFooter());
    // The switch value is read back from defaults, not from the element, so a change stored
    // elsewhere shows here.
    const bool autoUpload = defaults()->isAutoUploadEnabled();
    if (autoUploadEnabledElement_) {
        autoUploadEnabledElement_->setBoolValue(autoUpload);
        // Signing out disables the switch but keeps its stored value.
        autoUploadEnabledElement_->setEnabled(signedIn);
    }
    if (directoryLabel_) {
        directoryLabel_->setHidden(!autoUpload);
        // Sign-out forgets the folder: show what is remembered now.
        auto folder = defaults()->directoryForType(ExportUserDefaults::AutoUploadDirectory);
        directoryLabel_->setValue(folder ? folder->displayTitle() : "");
        directoryLabel_->setObject(folder);
    }
    // The elements were changed in place, so the table must reload to show them.
    if (isViewLoaded()) tableView()->reloadData();
    // Done exists only when the form is alone; when pushed there is no right item and this does
    // nothing.
    if (auto done = navigationItem()->rightBarButtonItem()) done->setEnabled(signedIn);
}

// The row's visibility changes before the reload, so the reload shows it. The stored choice is
// written last.
void ExportSettingsViewController::autoUploadSwitched(bool enabled) {
    if (directoryLabel_) directoryLabel_->setHidden(!enabled);
    if (isViewLoaded()) tableView()->reloadData();
    defaults()->setAutoUploadEnabled(enabled);
}

void ExportSettingsViewController::login() {
    if (!engine_) return;
    // The connector shows its sign-in from this form and reports back through the login delegate
    // callbacks.
    engine_->loginWithViewController(std::static_pointer_cast<UIViewController>(shared_from_this()));
}

void ExportSettingsViewController::logout() {
    if (engine_) engine_->logout();
}

void ExportSettingsViewController::credentialsSaved() { refreshLoginSection(); }

void ExportSettingsViewController::credentialsCleared() { refreshLoginSection(); }

// The flag is set before the refresh, so the footer shows the failure unless a session is still
// stored. A null error means the sign-in was abandoned.
void ExportSettingsViewController::credentialsFailedWithError(const std::optional<NSError>& error) {
    incorrectCredentials_ = true;
    refreshLoginSection();
    FVLogError("{}", error ? error->localizedDescription() : std::string("The sign-in was abandoned"));
}

void ExportSettingsViewController::engineDidLogin() {
    // A strong reference holds the form for the whole callback, even if the refresh drops the last
    // other owner.
    auto keep = shared_from_this();
    FVLogInfo("{} successfully logged in", className());
    credentialsSaved();
}

void ExportSettingsViewController::engineLoginFailedWithError(const std::optional<NSError>& error) {
    auto keep = shared_from_this();
    FVLogInfo("{} failed to log in with error: {}", className(), error ? error->localizedDescription() : std::string("(none)"));
    credentialsFailedWithError(error);
}

void ExportSettingsViewController::engineDidLogout() {
    auto keep = shared_from_this();
    credentialsCleared();
}

void ExportSettingsViewController::done() {
    auto keep = shared_from_this();
    // The delegate may dismiss and release the form, so the local strong reference keeps it alive
    // until this call returns.
    if (auto d = exportSettingsDelegate()) d->exportSettingsViewControllerDone(*this);
}

void ExportSettingsViewController::cancel() {
    auto keep = shared_from_this();
    if (auto d = exportSettingsDelegate()) d->exportSettingsViewControllerDidCancel(*this);
}

void ExportSettingsViewController::chooseAutoUploadFolder() {
    if (!engine_) return;
    // The picker browses the connector's folders and reports back through the weak delegate set
    // next.
    auto picker = ExportDirectoryPickerViewController::initWithEngineClass(*engine_);
    picker->setDelegate(std::weak_ptr<ExportDirectoryPickerViewControllerDelegate>(
        std::dynamic_pointer_cast<ExportSettingsViewController>(shared_from_this())));
    // Outside a navigation controller the picker is built but never shown.
    if (auto navigation = navigationController()) navigation->pushViewControllerAnimated(picker, true);
}

void ExportSettingsViewController::returnFromPicker() {
    auto self = std::static_pointer_cast<UIViewController>(shared_from_this());
    // Pops back to this form, removing the picker and anything pushed above it.
    if (auto navigation = navigationController()) navigation->popToViewControllerAnimated(self, true);
}

void ExportSettingsViewController::exportDirectoryPickerDidPickDirectory(ExportDirectoryPickerViewController&,
                                                                         const std::shared_ptr<ExportDirectoryItem>& directory) {
    // A folder picked here is remembered at once.
    if (directory && defaults()->setDirectoryForType(*directory, ExportUserDefaults::AutoUploadDirectory) && directoryLabel_) {
        // The label is updated only after defaults accepted the folder. Either way the picker is
        // popped.
        directoryLabel_->setValue(directory->displayTitle());
        directoryLabel_->setObject(directory);
        reloadCellForElement(directoryLabel_);
    }
    returnFromPicker();
}

void ExportSettingsViewController::exportDirectoryPickerDidCancel(ExportDirectoryPickerViewController&) { returnFromPicker(); }

// ---------------------------------------------------------------------------------------------
// E-mail

void EmailExportSettingsViewController::viewDidLoad() {
    // The base builds its login and auto-upload rows first. The root set below replaces them on
    // screen, but the members and the connector wiring remain.
    ExportSettingsViewController::viewDidLoad();
    auto& settings = Settings::sharedSettings();
    auto form = std::make_shared<FormRootElement>(NSLocalizedString("Email Settings"));
    form->setGrouped(true);
    form->setControllerName(kClassName);

    defaultsSection_ = std::make_shared<FormSection>(NSLocalizedString("Defaults"));
    // Builds entry rows with the default keyboard and placeholders shown while a field is empty.
    auto entry = [](const std::string& title, std::string text, std::string placeholder) {
        auto element = std::make_shared<FormEntryElement>(title, std::move(text), std::move(placeholder));
        element->setKeyboardType(UIKeyboardType::Default);
        return element;
    };
    toEntry_ = entry(NSLocalizedString("To"), settings.defaultEmailTo(), "ann@example.com; bob@example.com");
    ccEntry_ = entry(NSLocalizedString("Cc"), settings.defaultEmailCc(), "carol@example.com");
    bccEntry_ = entry(NSLocalizedString("Bcc"), settings.defaultEmailBcc(), "dave@example.com");
    defaultsSection_->addElement(toEntry_);
    defaultsSection_->addElement(ccEntry_);
    defaultsSection_->addElement(bccEntry_);
    form->addSection(defaultsSection_);

    // This title is the same in every language.
    auto signature = std::make_shared<FormSection>("Signature");
    signatureMultiline_ = std::make_shared<FormMultilineElement>(NSLocalizedString("Customize signature"),
                                                                 settings.defaultEmailSignature(), "");
    signature->addElement(signatureMultiline_);
    form->addSection(signature);
    setRoot(form);
}

void EmailExportSettingsViewController::viewWillDisappear(bool animated) {
    // UIKit calls this whenever the form leaves the screen, including when it is covered by a
    // pushed controller, so the fields are stored each time.
    ExportSettingsViewController::viewWillDisappear(animated);
    // Stored exactly as typed: the mail workflow trims and checks the addresses when it sends.
    auto& settings = Settings::sharedSettings();
    if (toEntry_) settings.setDefaultEmailTo(toEntry_->textValue());
    if (ccEntry_) settings.setDefaultEmailCc(ccEntry_->textValue());
    if (bccEntry_) settings.setDefaultEmailBcc(bccEntry_->textValue());
    if (signatureMultiline_) settings.setDefaultEmailSignature(signatureMultiline_->textValue());
}

// ---------------------------------------------------------------------------------------------
// Twitter

void TwitterExportSettingsViewController::viewDidLoad() {
    // The base rows are built and then replaced by a root that holds only the note footer, so this
    // form shows no login or auto-upload rows.
    ExportSettingsViewController::viewDidLoad();
    auto form = std::make_shared<FormRootElement>();
    form->setGrouped(true);
    form->setControllerName(kClassName);
    auto section = std::make_shared<FormSection>();
    section->setFooter(NSLocalizedString("Please go to the iOS settings to change your Twitter account."));
    form->addSection(section);
    setRoot(form);
}

void registerExportForms() {
    // Each factory receives the plug-in name that was looked up. Calling this again re-registers
    // the same factories, replacing the earlier ones.
    ExportSettingsViewController::registerExportSettingsFormForPlugin(
        "Email", [](const std::string& plugin) { return std::make_shared<EmailExportSettingsViewController>(plugin); });
    ExportSettingsViewController::registerExportSettingsFormForPlugin(
        "Twitter", [](const std::string& plugin) { return std::make_shared<TwitterExportSettingsViewController>(plugin); });
}
