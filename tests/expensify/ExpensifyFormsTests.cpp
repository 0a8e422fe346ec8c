// The receipt export form: its rows and what it writes into the job.

#include "NotesTestSupport.h"
#include "Forms/FormDateElement.h"
#include "Forms/FormDecimalElement.h"
#include "Forms/FormEntryElement.h"
#include "Forms/FormPickerElement.h"
#include "Foundation/NSLocale.h"
#include "plugins/expensify/ExpensifyEngine.h"
#include "plugins/expensify/ExpensifyForms.h"
#include "UIKit/UILabel.h"
#include "UIKit/UITextField.h"

namespace {

// Each case feeds amountOption a double and expects whole cents, negated, with an explicit sign:
// 12.34 gives "-1234", 0.53 gives "-53", 0 keeps "+0", and a negative amount flips, so -5 gives
// "+500".
TEST(ExpensifyAmounts, AreNegatedCentsWithASign) {
    const struct {
        double amount;
        const char* option;
    } cases[] = {{12.34, "-1234"}, {0, "+0"}, {0.53, "-53"}, {-5, "+500"}};
    // Streaming the amount into the expectation names the case that failed.
    for (const auto& c : cases) EXPECT_EQ(ExpensifyExportViewController::amountOption(c.amount), c.option) << c.amount;
}

// The currency comes from the locale's region, and the picker's list of ISO codes is expected to
// be long and to hold the common codes.
TEST(ExpensifyCurrencies, FollowTheLocale) {
    EXPECT_EQ(ExpensifyExportViewController::currencyCodeForLocale("en_US"), "USD");
    EXPECT_EQ(ExpensifyExportViewController::currencyCodeForLocale("de_DE"), "EUR");
    const auto& codes = ExpensifyExportViewController::ISOCurrencyCodes();
    EXPECT_GT(codes.size(), 100u);
    EXPECT_NE(std::find(codes.begin(), codes.end(), "JPY"), codes.end());
}

class ExpensifyFormTest : public folivo::test::DataRootTest {
protected:
    // Builds a form over one exportable whose job is set to the Expensify plug-in with an empty
    // options dictionary, and calls view() before returning, so each test gets the controller with
    // its view loaded.
    std::shared_ptr<ExpensifyExportViewController> form() {
        auto exportable = Exportable::initWithTitleTypeUID("Lunch", "document", std::nullopt);
        auto container = ExportContainer::initWithExportables({exportable});
        container->setPlugin("Expensify");
        // This dictionary starts empty, which is what the merchant test checks stays unchanged
        // when no merchant is given.
        container->setPluginOptions(std::make_shared<Value::Dictionary>());
        auto controller = std::make_shared<ExpensifyExportViewController>();
        controller->setExportContainer(container);
        controller->view();
        return controller;
    }
};

TEST_F(ExpensifyFormTest, RowsStartEmptyTodayAndInTheLocalCurrency) {
    // The locale is set before form() builds the rows, so the default currency follows it: de_DE
    // gives EUR, as the checks below expect.
    NSLocale::setCurrentLocaleForTesting("de_DE");
    auto controller = form();
    EXPECT_EQ(controller->titleForTitleLabel(), "Comment");
    EXPECT_EQ(controller->merchantNameEntry()->title(), "Merchant");
    EXPECT_EQ(controller->merchantNameEntry()->placeholder(), "My Coffee Shop");
    EXPECT_EQ(controller->dateTimeElement()->title(), "Date");
    EXPECT_EQ(controller->amountDecimal()->title(), "Amount");
    EXPECT_EQ(controller->amountDecimal()->numberValue(), 0);
    EXPECT_EQ(controller->currencyCodeElement()->title(), "Currency");
    EXPECT_EQ(controller->currencyCode(), "EUR");
    EXPECT_EQ(controller->amountDecimal()->suffix(), " EUR");

    // Turning the picker to another currency changes the amount row's suffix, and its field shows it.
    const auto& codes = ExpensifyExportViewController::ISOCurrencyCodes();
    const auto usd = std::find(codes.begin(), codes.end(), "USD");
    ASSERT_NE(usd, codes.end());
    // The picker's row is the code's position in ISOCurrencyCodes, so the test derives it by
    // subtracting begin() from the found iterator.
    controller->currencyCodeElement()->setSelectedRows({static_cast<long>(usd - codes.begin())});
    // After setting the row, the test calls the picker's onValueChanged handler itself, as a user
    // turning the picker would.
    controller->currencyCodeElement()->onValueChanged()(*controller->currencyCodeElement());
    EXPECT_EQ(controller->amountDecimal()->suffix(), " USD");
    // Building the cell gives the amount element its text field, whose right view is the label
    // that carries the currency suffix.
    auto cell = controller->amountDecimal()->cellForTableViewController(*controller, *controller->tableView());
    auto suffix = std::dynamic_pointer_cast<UILabel>(controller->amountDecimal()->textField()->rightView());
    ASSERT_TRUE(suffix);
    EXPECT_EQ(suffix->text(), " USD");
}

TEST_F(ExpensifyFormTest, WritesTheExpenseOnlyWithAMerchant) {
    auto controller = form();
    controller->amountDecimal()->setNumberValue(12.34);
    // With an amount but no merchant, preparing the data must leave the plug-in options empty.
    controller->prepareExportDataForSending();
    EXPECT_TRUE(controller->exportContainer()->pluginOptions()->empty());

    controller->merchantNameEntry()->setTextValue("  ");  // blanks still name a merchant
    // 2024-03-01 noon UTC.
    controller->dateTimeElement()->setDateValue(NSDate(std::chrono::seconds(1709294400)));
    // With a merchant set, all four options are written: 12.34 becomes "-1234" through the same
    // rule as amountOption, and with no locale set by this test the currency reads USD.
    controller->prepareExportDataForSending();
    const auto& options = *controller->exportContainer()->pluginOptions();
    EXPECT_EQ(options.at(std::string(kExpensifyPluginOptionMerchant)).stringValue(), "  ");
    EXPECT_EQ(options.at(std::string(kExpensifyPluginOptionAmount)).stringValue(), "-1234");
    EXPECT_EQ(options.at(std::string(kExpensifyPluginOptionCurrencyCode)).stringValue(), "USD");
    // The date option is the year, month and day of the date value, joined by hyphens.
    EXPECT_EQ(options.at(std::string(kExpensifyPluginOptionDate)).stringValue(), "2024-03-01");
}

TEST_F(ExpensifyFormTest, TheDateIsGregorianWhateverTheDevicesCalendar) {
    NSLocale::setCurrentLocaleForTesting("th_TH@calendar=buddhist");
    // A locale with a Buddhist calendar would give a different year number, so this checks that
    // dateOption still formats with the Gregorian calendar.
    EXPECT_EQ(ExpensifyExportViewController::dateOption(NSDate(std::chrono::seconds(1709294400))), "2024-03-01");
}

}  // namespace
