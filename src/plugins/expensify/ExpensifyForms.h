#pragma once
// The receipt service's screens: the settings form (the base's sign-in only) and the export form,
// whose title row is the receipt's comment and which adds the expense: merchant, date, amount and
// currency. Without a merchant the receipt goes alone.

#include <memory>
#include <string>
#include <vector>

#include "Foundation/NSDate.h"
#include "export/ExportSettingsViewController.h"
#include "export/ExportViewController.h"
#include "plugins/kit/SettingFailureFooter.h"

class FormDateElement;
class FormDecimalElement;
class FormEntryElement;
class FormPickerElement;

class ExpensifyExportSettingsViewController : public SettingFailureFooter<ExportSettingsViewController> {
public:
    using SettingFailureFooter::SettingFailureFooter;
};

class ExpensifyExportViewController : public ExportViewController {
public:
    ExpensifyExportViewController() = default;

    void viewDidLoad() override;
    std::string titleForTitleLabel() override;
    // The base's folder and title first, then the expense when there is a merchant.
    void prepareExportDataForSending() override;

    std::shared_ptr<FormEntryElement> merchantNameEntry() const { return merchantNameEntry_; }
    std::shared_ptr<FormDateElement> dateTimeElement() const { return dateTimeElement_; }
    std::shared_ptr<FormDecimalElement> amountDecimal() const { return amountDecimal_; }
    std::shared_ptr<FormPickerElement> currencyCodeElement() const { return currencyCodeElement_; }
    // The picked currency code.
    std::string currencyCode() const;
    // " EUR": what the amount row shows after the number.
    std::string amountSuffix() const { return " " + currencyCode(); }

    // Cents, negated (an expense), with an explicit sign: 12.34 → "-1234", 0 → "+0".
    static std::string amountOption(double amount);
    // "yyyy-MM-dd" in the Gregorian calendar and the device's time zone, whatever its calendar.
    static std::string dateOption(NSDate date);
    // The currency of a locale ("de_DE" → "EUR"), "USD" when the locale names none.
    static std::string currencyCodeForLocale(const std::string& identifier);
    static const std::vector<std::string>& ISOCurrencyCodes();

    static void registerForms();

private:
    std::shared_ptr<FormEntryElement> merchantNameEntry_;
    std::shared_ptr<FormDateElement> dateTimeElement_;
    std::shared_ptr<FormDecimalElement> amountDecimal_;
    std::shared_ptr<FormPickerElement> currencyCodeElement_;
};
