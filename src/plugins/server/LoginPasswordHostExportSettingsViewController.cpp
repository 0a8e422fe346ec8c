/*
 * Builds the server sign-in form's five entries, hides them while signed in, checks the typed
 * values and hands them to the connector. login() runs validatesForm first. That check reads the
 * host as a URL, with defaultURLScheme added when none is typed, reads the port through
 * integerValueOfText, and lists every problem in one alert. The element fields are set only by
 * createLoginSection, so the value getters answer "" or none before it has run. createLoginSection
 * calls hostPlaceholder and portPlaceholder, which throw in the base, so each connector's form
 * must override both.
 */
#include "plugins/server/LoginPasswordHostExportSettingsViewController.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "Foundation/NSBundle.h"
#include "Foundation/NSException.h"
#include "UIKit/UITableView.h"
#include "ui/UIAlertView+Helpers.h"

std::shared_ptr<LoginPasswordHostEngine> LoginPasswordHostExportSettingsViewController::serverEngine() const {
    return std::dynamic_pointer_cast<LoginPasswordHostEngine>(engine());
}

std::string LoginPasswordHostExportSettingsViewController::hostPlaceholder() const {
    throw NSException(std::string(LoginPasswordHostImplementMeException), "");
}

std::string LoginPasswordHostExportSettingsViewController::portPlaceholder() const {
    throw NSException(std::string(LoginPasswordHostImplementMeException), "");
}

std::shared_ptr<FormSection> LoginPasswordHostExportSettingsViewController::createLoginSection() {
    // A plain entry turns off autocapitalization and autocorrection (host, login, root), where a
    // changed letter would change the value. The password entry is not plain but is made secure
    // below.
    auto entry = [](const char* title, std::string placeholder, UIKeyboardType keyboard, bool plain) {
        auto element = std::make_shared<FormEntryElement>(NSLocalizedString(title), "", std::move(placeholder));
        element->setKeyboardType(keyboard);
        if (plain) {
            element->setAutocapitalizationType(UITextAutocapitalizationType::None);
            element->setAutocorrectionType(UITextAutocorrectionType::No);
        }
        return element;
    };
    hostElement_ = entry("Host", hostPlaceholder(), UIKeyboardType::URL, true);
    portElement_ = entry("Port", portPlaceholder(), UIKeyboardType::NumberPad, false);
    loginElement_ = entry("Login", NSLocalizedString("Your login"), UIKeyboardType::Default, true);
    passwordElement_ = entry("Password", NSLocalizedString("Your password"), UIKeyboardType::Default, false);
    passwordElement_->setSecureTextEntry(true);
    rootPathElement_ = entry("Root", rootPlaceholder(), UIKeyboardType::URL, true);
    auto section = std::make_shared<FormSection>();
    for (const auto& element : {hostElement_, portElement_, loginElement_, passwordElement_, rootPathElement_}) section->addElement(element);
    return section;
}

void LoginPasswordHostExportSettingsViewController::refreshLoginSection() {
    // The base refresh runs first; the hiding below then applies to the section as the base left
    // it.
    ExportSettingsViewController::refreshLoginSection();
    // Signed in, the section shows only the button, which then signs out.
    const bool signedIn = hasCredentials();
    auto section = loginSection();
    // Every element except the login button is hidden while signed in and shown again once signed
    // out.
    for (const auto& element : section->elements())
        if (element != loginButton()) element->setHidden(signedIn);
    // The table is reloaded only when the view is loaded, so a refresh before display does not
    // force it to load.
    if (isViewLoaded()) tableView()->reloadData();
}

// Nothing is sent when the check fails or when the plug-in's engine is not a
// LoginPasswordHostEngine. The host goes to the connector as typed, without the scheme hostURL may
// add.
void LoginPasswordHostExportSettingsViewController::login() {
    auto engine = serverEngine();
    if (!validatesForm() || !engine) return;
    engine->loginWithLoginPasswordHostPortRootPath(loginElement_->textValue(), passwordElement_->textValue(), host(), port(),
                                                    rootPath());
}

std::string LoginPasswordHostExportSettingsViewController::host() const { return hostElement_ ? hostElement_->textValue() : ""; }

// Text that reads as 0 or below gives none, so the connector removes its stored port: "8443" gives
// 8443, "abc" reads as 0 and "-1" as -1, and both give none.
std::optional<int64_t> LoginPasswordHostExportSettingsViewController::port() const {
    const int64_t value = integerValueOfText(portElement_ ? portElement_->textValue() : "");
    if (value >= 1) return value;
    return std::nullopt;
}

std::string LoginPasswordHostExportSettingsViewController::rootPath() const {
    return rootPathElement_ ? rootPathElement_->textValue() : "";
}

// Reads leading whitespace, an optional sign, then digits up to the first non-digit, so "80x"
// gives 80. During the loop the magnitude is capped at INT_MAX+1, so value*10 never overflows
// int64. The clamp then keeps the result in int range: "99999999999" gives INT_MAX, and
// "-99999999999" gives -(INT_MAX+1), which is INT_MIN.
int64_t LoginPasswordHostExportSettingsViewController::integerValueOfText(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    int64_t value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
        value = std::min<int64_t>(value * 10 + (text[at] - '0'), static_cast<int64_t>(INT_MAX) + 1);
    value = negative ? -value : value;
    return std::clamp<int64_t>(value, INT_MIN, INT_MAX);
}

std::optional<NSURL> LoginPasswordHostExportSettingsViewController::hostURL() const {
    const std::string text = host();
    auto url = NSURL::URLWithString(text);
    if (url && url->scheme().empty() && !defaultURLScheme().empty()) return NSURL::URLWithString(defaultURLScheme() + "://" + text);
    return url;
}

// Every check runs, so one alert lists all problems, joined by spaces. An empty port is allowed. A
// typed port that reads as 0 ("0", "x") is rejected; a negative one passes here, and port() then
// answers none.
bool LoginPasswordHostExportSettingsViewController::validatesForm() {
    std::vector<std::string> messages;
    if (!loginElement_ || loginElement_->textValue().empty()) messages.push_back(NSLocalizedString("The login cannot be empty."));
    if (!passwordElement_ || passwordElement_->textValue().empty()) messages.push_back(NSLocalizedString("The password cannot be empty."));
    auto url = hostURL();
    if (!url || url->host().empty()) messages.push_back(NSLocalizedString("The host is invalid."));
    const std::string portText = portElement_ ? portElement_->textValue() : "";
    if (!portText.empty() && integerValueOfText(portText) == 0) messages.push_back(NSLocalizedString("The port is invalid."));
    if (messages.empty()) return true;
    std::string body;
    for (const auto& message : messages) body += (body.empty() ? "" : " ") + message;
    UIAlertViewHelpers::alertWithBody(NSLocalizedString("Invalid Login Details"), body);
    return false;
}

// The entry is cleared before the base's own handling runs.
void LoginPasswordHostExportSettingsViewController::credentialsSaved() {
    // The password now lives in the keychain; the form keeps no copy of it.
    if (passwordElement_) passwordElement_->setTextValue("");
    ExportSettingsViewController::credentialsSaved();
}
