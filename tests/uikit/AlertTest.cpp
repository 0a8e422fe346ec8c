/*
 * Checks the kit's alert views and action sheets: which of two open alerts answers a tap, the
 * order of delegate calls and the dismiss handler, that an open alert takes every touch, and that
 * action sheet handlers and button indexes come out right. Answers to taps are reported on the
 * main queue, so logs are checked only after UITestDriver::pump.
 */
#include <gtest/gtest.h>

#include "UIKit/UIActionSheet.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIButton.h"
#include "UIKitTestSupport.h"

namespace {

class AlertTest : public UIKitTest {};

// Each delegate writes its name and the event into a shared log, so calls from several alerts land
// in one list in the order they happened.
class AlertDelegate : public UIAlertViewDelegate {
public:
    explicit AlertDelegate(std::string name, std::shared_ptr<CallLog> log) : name_(std::move(name)), log_(std::move(log)) {}
    void alertViewClickedButtonAtIndex(UIAlertView&, long index) override {
        log_->push_back(name_ + " clicked " + std::to_string(index));
    }
    void alertViewDidDismissWithButtonIndex(UIAlertView&, long index) override {
        log_->push_back(name_ + " dismissed " + std::to_string(index));
    }

private:
    std::string name_;
    std::shared_ptr<CallLog> log_;
};

TEST_F(AlertTest, TwoOpenAlertsEachAnswerForTheirOwnButtons) {
    auto log = std::make_shared<CallLog>();
    auto firstDelegate = std::make_shared<AlertDelegate>("first", log);
    // The first alert has both a delegate and a dismiss handler. The second gets an empty weak
    // pointer as its delegate, so only its handler reports. firstDelegate stays in a local so it
    // is still alive when the tap comes.
    auto first = std::make_shared<UIAlertView>("Delete 'Receipt'?", "", firstDelegate, "No", std::vector<std::string>{"Yes"});
    first->setDismissHandler([log](UIAlertView&, long index) { log->push_back("first handler " + std::to_string(index)); });
    auto second = std::make_shared<UIAlertView>("Upload failed", "Try again?", std::weak_ptr<UIAlertViewDelegate>{}, "Cancel",
                                                std::vector<std::string>{"Retry", "Yes"});
    second->setDismissHandler([log](UIAlertView&, long index) { log->push_back("second handler " + std::to_string(index)); });
    first->show();
    second->show();
    // The screen dump lists the cancel button first and then the other buttons in order.
    EXPECT_NE(UITestDriver::screenDump().find("Alert \"Upload failed\" \"Try again?\": [Cancel] [Retry] [Yes]"), std::string::npos);

    // The alert on top takes the tap; its dismissal is reported on the main queue.
    ASSERT_TRUE(UITestDriver::tap("Yes"));
    EXPECT_TRUE(log->empty());
    UITestDriver::pump();
    EXPECT_EQ(*log, (CallLog{"second handler 2"}));

    log->clear();
    ASSERT_TRUE(UITestDriver::tapAlertButton("No"));
    UITestDriver::pump();
    // For one tap, the delegate hears clicked and then dismissed, and the dismiss handler runs
    // last.
    EXPECT_EQ(*log, (CallLog{"first clicked 0", "first dismissed 0", "first handler 0"}));
    EXPECT_TRUE(UIAlertView::visibleAlertViews().empty());
    // Once both alerts are gone, no "No" button is left to tap.
    EXPECT_FALSE(UITestDriver::tapAlertButton("No"));
}

TEST_F(AlertTest, AnOpenAlertTakesEveryTouch) {
    auto root = std::make_shared<UIViewController>();
    show(root);
    auto button = UIButton::buttonWithType(UIButtonType::System);
    button->setTitleForState("Save", UIControlStateNormal);
    button->setFrame(CGRectMake(10, 100, 100, 44));
    int taps = 0;
    button->addTargetActionForControlEvents([&](UIControl&) { ++taps; }, UIControlEventTouchUpInside);
    root->view()->addSubview(button);

    auto alert = std::make_shared<UIAlertView>("Folivo Scan", "", std::weak_ptr<UIAlertViewDelegate>{}, "OK",
                                               std::vector<std::string>{});
    alert->show();
    // While the alert is open, the tap on Save fails. After OK closes the alert, the button takes
    // the tap, so it counts exactly one.
    EXPECT_FALSE(UITestDriver::tap("Save"));
    EXPECT_TRUE(UITestDriver::tap("OK"));
    EXPECT_TRUE(UITestDriver::tap("Save"));
    EXPECT_EQ(taps, 1);
}

TEST_F(AlertTest, ActionSheetButtonsRunTheirOwnHandlersAfterTheSheetCloses) {
    CallLog log;
    auto sheet = std::make_shared<UIActionSheet>();
    sheet->setTitle("Add a page from");
    sheet->addButtonWithTitleHandler("Camera", [&] { log.push_back("camera"); });
    sheet->addButtonWithTitleHandler("Photos", [&] { log.push_back("photos"); });
    sheet->setCancelButtonWithTitleHandler("Cancel", [&] { log.push_back("cancel"); });
    sheet->showInView(nullptr);
    EXPECT_NE(UITestDriver::screenDump().find("Action sheet \"Add a page from\": [Camera] [Photos] [Cancel (cancel)]"),
              std::string::npos);
    ASSERT_TRUE(UITestDriver::tap("Photos"));
    // The sheet closes at once on the tap, but the Photos handler runs only after the pump.
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(log.empty());
    UITestDriver::pump();
    EXPECT_EQ(log, (CallLog{"photos"}));

    // On a tablet a tap outside the sheet is its cancel button.
    sheet->showInView(nullptr);
    // The same sheet is shown again. A tap outside it runs the cancel handler.
    ASSERT_TRUE(UITestDriver::tapOutside());
    UITestDriver::pump();
    EXPECT_EQ(log, (CallLog{"photos", "cancel"}));

    // Made with all kinds of buttons: destructive first, cancel last.
    UIActionSheet full("Title", {}, "Cancel", "Delete", {"One", "Two"});
    EXPECT_EQ(full.destructiveButtonIndex(), 0);
    EXPECT_EQ(full.firstOtherButtonIndex(), 1);
    EXPECT_EQ(full.cancelButtonIndex(), 3);
}

}  // namespace
