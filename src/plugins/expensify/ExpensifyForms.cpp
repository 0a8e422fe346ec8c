/*
 * Registers the receipt service's export and settings forms and builds the export form's expense
 * rows. viewDidLoad lets the base build its screen, then appends merchant, date, amount and
 * currency rows to the first section; the currency picker's choice also drives the amount row's
 * suffix through a change callback. When sending, the four rows are turned into text by the static
 * helpers and written into the container's plugin options, but only if a merchant was typed.
 */
#include "plugins/expensify/ExpensifyForms.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <unicode/ucurr.h>
#include <unicode/uenum.h>

#include "Forms/FormDateElement.h"
#include "Forms/FormDecimalElement.h"
#include "Forms/FormEntryElement.h"
#include "Forms/FormPickerElement.h"
#include "Forms/FormRootElement.h"
#include "Forms/FormSection.h"
#include "Forms/FormViewController.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSDateFormatter.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSTimeZone.h"
#include "export/ExportContainer.h"
#include "plugins/expensify/ExpensifyEngine.h"

void ExpensifyExportViewController::registerForms() {
    ExportViewController::registerExportViewControllerForPlugin<ExpensifyExportViewController>("Expensify");
    ExportSettingsViewController::registerExportSettingsFormForPlugin(
        "Expensify", [](const std::string& plugin) { return std::make_shared<ExpensifyExportSettingsViewController>(plugin); });
}

std::string ExpensifyExportViewController::titleForTitleLabel() { return NSLocalizedString("Comment"); }

// Built once, on the first call, and sorted. The picker's row indices and the locale lookup in
// viewDidLoad both index this same list. If ICU cannot open the enumeration, the list is empty and
// the picker has no rows.
const std::vector<std::string>& ExpensifyExportViewController::ISOCurrencyCodes() {
    static const std::vector<std::string> codes = [] {
        std::vector<std::string> list;
        UErrorCode status = U_ZERO_ERROR;
        UEnumeration* currencies = ucurr_openISOCurrencies(UCURR_COMMON | UCURR_NON_DEPRECATED, &status);
        if (U_FAILURE(status)) return list;
        while (const char* code = uenum_next(currencies, nullptr, &status)) {
            // A failure part-way through keeps the codes already read and still closes the
            // enumeration.
            if (U_FAILURE(status)) break;
            list.emplace_back(code);
        }
        uenum_close(currencies);
        std::sort(list.begin(), list.end());
        return list;
    }();
    return codes;
}

std::string ExpensifyExportViewController::currencyCodeForLocale(const std::string& identifier) {
    UChar buffer[4] = {};
    UErrorCode status = U_ZERO_ERROR;
    // Room for three letters plus a terminator. A locale without a currency yields a length other
    // than 3 or a failure status, and falls back to "USD".
    const int32_t length = ucurr_forLocale(identifier.c_str(), buffer, 4, &status);
    if (U_FAILURE(status) || length != 3) return "USD";
    std::string code;
    for (int i = 0; i < 3; ++i) code += static_cast<char>(buffer[i]);
    return code;
}

std::string ExpensifyExportViewController::amountOption(double amount) {
    // The entry's value as a single-precision number, as the service's sample partners send it:
    // 0.53 becomes just under 53 cents, and is rounded, not cut.
    const float cents = static_cast<float>(amount) * 100.0f;
    // Worked example: 5 becomes 500.0f, which is negated to "-500". A negative entry flips sign:
    // -2.5 gives -250 cents and is written as "+250". The 16-byte buffer holds any int with its
    // sign.
    const int value = -static_cast<int>(std::lround(cents));
    char text[16];
    std::snprintf(text, sizeof text, "%+d", value);
    return text;
}

std::string ExpensifyExportViewController::dateOption(NSDate date) {
    NSDateFormatter formatter;
    // A fixed-format locale keeps the Gregorian calendar and Western digits whatever the device uses.
    formatter.setLocale(NSLocale::localeWithLocaleIdentifier("en_US_POSIX"));
    // The day is the device's local calendar day of the picked instant, not the UTC day.
    formatter.setTimeZone(NSTimeZone::localTimeZone());
    formatter.setDateFormat("yyyy-MM-dd");
    return formatter.stringFromDate(date);
}

// The empty text covers three cases: before viewDidLoad, with nothing selected, or with an
// out-of-range row. Only the first column is read, because the picker is built with one.
std::string ExpensifyExportViewController::currencyCode() const {
    if (!currencyCodeElement_ || currencyCodeElement_->selectedRows().empty()) return "";
    const long row = currencyCodeElement_->selectedRows().front();
    const auto& codes = currencyCodeElement_->components().front();
    return row >= 0 && static_cast<std::size_t>(row) < codes.size() ? codes[static_cast<std::size_t>(row)] : "";
}

void ExpensifyExportViewController::viewDidLoad() {
    // The base must load first so that root() and its section 0 exist for the rows added below.
    ExportViewController::viewDidLoad();
    merchantNameEntry_ = std::make_shared<FormEntryElement>(NSLocalizedString("Merchant"), "", NSLocalizedString("My Coffee Shop"));
    merchantNameEntry_->setAutocapitalizationType(UITextAutocapitalizationType::Sentences);
    dateTimeElement_ = std::make_shared<FormDateElement>(NSLocalizedString("Date"), NSDateHelpers::date(), UIDatePickerMode::Date);
    amountDecimal_ = std::make_shared<FormDecimalElement>(NSLocalizedString("Amount"), 0, 2);
    amountDecimal_->setKeyboardType(UIKeyboardType::NumberPad);
    const auto& codes = ISOCurrencyCodes();
    currencyCodeElement_ = std::make_shared<FormPickerElement>(NSLocalizedString("Currency"), std::vector<std::vector<std::string>>{codes});
    const std::string local = currencyCodeForLocale(NSLocale::currentLocale().localeIdentifier());
    const auto found = std::find(codes.begin(), codes.end(), local);
    // If the locale's currency is not in the list, the picker keeps its own default selection.
    if (found != codes.end()) currencyCodeElement_->setSelectedRows({static_cast<long>(found - codes.begin())});
    // The suffix is set after the preselection so that it shows the chosen code.
    amountDecimal_->setSuffix(amountSuffix());
    // The callback holds the controller only weakly. The controller owns the picker, which owns
    // the callback, so a strong capture would keep both alive.
    std::weak_ptr<UIViewController> weakSelf = std::static_pointer_cast<UIViewController>(shared_from_this());
    currencyCodeElement_->setOnValueChanged([weakSelf](FormElement&) {
        auto self = std::dynamic_pointer_cast<ExpensifyExportViewController>(weakSelf.lock());
        if (!self) return;
        self->amountDecimal_->setSuffix(self->amountSuffix());
        // The table is reloaded only when its view is loaded, so the new suffix appears on the
        // amount row.
        if (self->isViewLoaded()) self->tableView()->reloadData();
    });
    auto section = root()->sectionWithIndex(0);
    section->addElement(merchantNameEntry_);
    section->addElement(dateTimeElement_);
    section->addElement(amountDecimal_);
    section->addElement(currencyCodeElement_);
    // The base showed its rows already; the table learns of the new ones.
    setRoot(root());
}

void ExpensifyExportViewController::prepareExportDataForSending() {
    ExportViewController::prepareExportDataForSending();
    auto container = exportContainer();
    // With no merchant, no expense options are set and the receipt is sent without a transaction.
    if (!container || !merchantNameEntry_ || merchantNameEntry_->textValue().empty()) return;
    auto options = container->pluginOptions();
    // A new dictionary is attached to the container first, so the inserts below land in it.
    if (!options) {
        options = std::make_shared<Value::Dictionary>();
        container->setPluginOptions(options);
    }
    // insert_or_assign replaces values left from an earlier preparation of the same container.
    options->insert_or_assign(std::string(kExpensifyPluginOptionAmount), Value(amountOption(amountDecimal_->numberValue())));
    options->insert_or_assign(std::string(kExpensifyPluginOptionCurrencyCode), Value(currencyCode()));
    options->insert_or_assign(std::string(kExpensifyPluginOptionDate), Value(dateOption(dateTimeElement_->dateValue())));
    options->insert_or_assign(std::string(kExpensifyPluginOptionMerchant), Value(merchantNameEntry_->textValue()));
}
