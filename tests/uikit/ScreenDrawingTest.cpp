// What the drawn screen shows: each case draws a screen as the console's `screen --png` does and
// reads the pixels where a mark, a bar item or a line of text must be.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "UIKit/NSString+UIKit.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIActionSheet.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UILabel.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UITableView.h"
#include "UIKit/UITextField.h"
#include "UIKit/UIToolbar.h"
#include "UIKitTestSupport.h"

namespace {

// Orange stands apart from the default blues and greys, so any orange pixel can only come from the
// tint.
const CGColor kTint{1, 0.5, 0, 1};  // the window's tint: orange

// Each of the three colour channels must fall within the tolerance, on the 0 to 255 scale, of the
// expected colour; alpha is not checked. For example, the default 40 accepts 215 to 255 for a
// channel expected at 255.
bool near(const cv::Vec4b& p, CGColor c, int tolerance = 40) {
    return std::abs(p[0] - c.red * 255) <= tolerance && std::abs(p[1] - c.green * 255) <= tolerance &&
           std::abs(p[2] - c.blue * 255) <= tolerance;
}

// How many pixels of the rectangle (in points, one pixel a point) match the test.
int count(const UIImagePtr& image, CGRect r, const std::function<bool(const cv::Vec4b&)>& match) {
    const cv::Mat& px = image->pixels();
    int n = 0;
    // The loop bounds are clamped to the image, so a rectangle partly off screen counts only its
    // visible part. Coordinates are cut to whole pixels, so a fractional origin starts at the
    // pixel that holds it.
    for (int y = std::max(0, int(r.origin.y)); y < std::min(px.rows, int(CGRectGetMaxY(r))); ++y) {
        for (int x = std::max(0, int(r.origin.x)); x < std::min(px.cols, int(CGRectGetMaxX(r))); ++x) {
            if (match(px.at<cv::Vec4b>(y, x))) ++n;
        }
    }
    return n;
}

int tinted(const UIImagePtr& image, CGRect r) {
    return count(image, r, [](const cv::Vec4b& p) { return near(p, kTint); });
}

int dark(const UIImagePtr& image, CGRect r) {
    // Dark means below 110 in each of red, green and blue, which picks out text ink from light
    // backgrounds and greys.
    return count(image, r, [](const cv::Vec4b& p) { return p[0] < 110 && p[1] < 110 && p[2] < 110; });
}

// Rows of text; the delegate's choices decide the marks.
class DrawnRows : public UITableViewDataSource, public UITableViewDelegate {
public:
    // Every section repeats these same rows.
    std::vector<std::string> titles{"Letter", "A4", "Legal"};
    // Runs after the title is set, so a test can change the cell per row, for example giving only
    // row 1 an accessory.
    std::function<void(UITableViewCell&, long)> configure;
    std::vector<std::string> headers;
    std::vector<std::string> footers;
    bool canMove = false;
    UITableViewCellEditingStyle editingStyle = UITableViewCellEditingStyle::Delete;

    // With no headers the table has one section. Otherwise there is one section per header, and
    // headers must have an entry for each section asked about.
    long numberOfSectionsInTableView(UITableView&) override { return headers.empty() ? 1 : long(headers.size()); }
    long tableViewNumberOfRowsInSection(UITableView&, long) override { return static_cast<long>(titles.size()); }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView&, const NSIndexPath& ip) override {
        auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
        cell->textLabel()->setText(titles[static_cast<std::size_t>(ip.row())]);
        if (configure) configure(*cell, ip.row());
        return cell;
    }
    std::string tableViewTitleForHeaderInSection(UITableView&, long s) override {
        return headers.empty() ? "" : headers[static_cast<std::size_t>(s)];
    }
    std::string tableViewTitleForFooterInSection(UITableView&, long s) override {
        // Sections past the end of footers get an empty title, so a test can give only the first
        // section a footer.
        return static_cast<std::size_t>(s) < footers.size() ? footers[static_cast<std::size_t>(s)] : "";
    }
    bool tableViewCanMoveRowAtIndexPath(UITableView&, const NSIndexPath&) override { return canMove; }
    UITableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(UITableView&, const NSIndexPath&) override {
        return editingStyle;
    }
};

class TableScreen : public UIViewController {
public:
    TableScreen(std::shared_ptr<DrawnRows> rows, UITableViewStyle style) : rows_(std::move(rows)), style_(style) {}
    void loadView() override {
        // The table fills the screen as it is at load time. One DrawnRows object serves as both
        // data source and delegate.
        table = std::make_shared<UITableView>(UIScreen::mainScreen().bounds(), style_);
        table->setDataSource(rows_);
        table->setDelegate(rows_);
        setView(table);
    }
    std::shared_ptr<UITableView> table;

private:
    std::shared_ptr<DrawnRows> rows_;
    UITableViewStyle style_;
};

class ScreenDrawingTest : public UIKitTest {
protected:
    std::shared_ptr<TableScreen> showTable(std::shared_ptr<DrawnRows> rows, UITableViewStyle style = UITableViewStyle::Plain) {
        auto screen = std::make_shared<TableScreen>(std::move(rows), style);
        screen->setTitle("DrawnRows");
        // The navigation controller holds the table screen, so rows start below a bar and the
        // fixture keeps it for tests that use the bar or toolbar.
        navigation = UINavigationController::initWithRootViewController(screen);
        show(navigation);
        // The tint is set on the window after showing. The pump that follows lets the drawing pick
        // it up before any render.
        window->setTintColor(UIColor::colorWithCGColor(kTint));
        UITestDriver::pump();
        return screen;
    }

    CGRect rowRect(TableScreen& screen, long row, long section = 0) {
        // Only cells the table currently has loaded are returned. A missing one fails the check,
        // and its zero rectangle makes every count after it zero.
        auto cell = screen.table->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, section));
        EXPECT_TRUE(cell);
        // nullptr converts to window coordinates, which are the pixel coordinates of the rendered
        // screen.
        return cell ? cell->convertRectToView(cell->bounds(), nullptr) : CGRectZero;
    }

    std::shared_ptr<UINavigationController> navigation;
};

TEST_F(ScreenDrawingTest, AlertShowsEveryLineOfItsTitleAndMessageInABoxSizedToThem) {
    const std::string title = "Import Failed because the file is a long story";
    const std::string message =
        "broken.pdf could not be imported. The file could not be read as a PDF, so nothing was added to your documents.";
    auto alert = std::make_shared<UIAlertView>(title, message, std::weak_ptr<UIAlertViewDelegate>(), "OK",
                                               std::vector<std::string>{});
    show(std::make_shared<UIViewController>());
    alert->show();
    UITestDriver::pump();
    const auto image = UITestDriver::renderScreen();

    // Where the drawing puts each line: the box holds the wrapped lines and the button under them.
    const auto titleFont = UIFont::boldSystemFontOfSize(17), messageFont = UIFont::systemFontOfSize(13);
    // Wrapping at 238 leaves 16 points inside each side of the 270-point box. The asserts below
    // make sure the title and message really wrap, so the test covers more than one line of each.
    const auto titleLines = NSStringUIKit::linesWithFontInWidth(title, titleFont, 238, NSLineBreakMode::ByWordWrapping);
    const auto messageLines = NSStringUIKit::linesWithFontInWidth(message, messageFont, 238, NSLineBreakMode::ByWordWrapping);
    ASSERT_GE(titleLines.size(), 2u);
    ASSERT_GE(messageLines.size(), 3u);
    const CGRect screen = UIScreen::mainScreen().bounds();
    // The height is 20 above the title, the title lines, 4 between, the message lines, 20 below
    // and the 44-point button, which accounts for the 40, 4 and 44 in the sum. The box is then
    // centred on the screen.
    const CGFloat height = 40 + titleLines.size() * titleFont->lineHeight() + 4 + messageLines.size() * messageFont->lineHeight() + 44;
    const CGFloat top = (screen.size.height - height) / 2, left = (screen.size.width - 270) / 2;
    const CGFloat messageTop = top + 20 + titleLines.size() * titleFont->lineHeight() + 4;
    for (std::size_t i = 0; i < titleLines.size(); ++i) {
        const CGRect line = CGRectMake(left, top + 20 + i * titleFont->lineHeight(), 270, titleFont->lineHeight());
        // More than 20 dark pixels per line band proves that line was drawn and not cut off by a
        // box too short for it.
        EXPECT_GT(dark(image, line), 20) << "title line " << i;
    }
    for (std::size_t i = 0; i < messageLines.size(); ++i) {
        const CGRect line = CGRectMake(left, messageTop + i * messageFont->lineHeight(), 270, messageFont->lineHeight());
        EXPECT_GT(dark(image, line), 20) << "message line " << i;
    }
    // The button's blue under the text, inside the box; nothing of the box past its bottom.
    const CGRect button = CGRectMake(left, top + height - 44, 270, 44);
    EXPECT_GT(count(image, button, [](const cv::Vec4b& p) { return near(p, CGColor{0, 122.0 / 255, 1, 1}); }), 10);
    // 3 points below the box's computed bottom should show the dimmed screen. If the box were
    // drawn taller than computed, this pixel would be light.
    const cv::Vec4b below = image->pixels().at<cv::Vec4b>(int(top + height + 3), int(screen.size.width / 2));
    const cv::Vec4b inside = image->pixels().at<cv::Vec4b>(int(top + 5), int(screen.size.width / 2));
    EXPECT_LT(below[0], 160) << "dimmed screen under the box";
    EXPECT_GT(inside[0], 230) << "the box's own light background";
}

TEST_F(ScreenDrawingTest, ActionSheetShowsItsWholeTitleAndEveryButton) {
    const std::string title = "Choose which image enhancement is applied to the page that you have just scanned";
    auto sheet = std::make_shared<UIActionSheet>(title, std::weak_ptr<UIActionSheetDelegate>(), "Cancel", "",
                                                 std::vector<std::string>{"Black & White", "Color", "None"});
    show(std::make_shared<UIViewController>());
    sheet->showInView(window);
    UITestDriver::pump();
    const auto image = UITestDriver::renderScreen();
    const auto font = UIFont::systemFontOfSize(13);
    const CGRect screen = UIScreen::mainScreen().bounds();
    // The wrap width leaves 8 points of margin on each side of the screen and 16 of padding inside
    // the group on each side; on a 320-point screen that is 272.
    const auto lines = NSStringUIKit::linesWithFontInWidth(title, font, screen.size.width - 16 - 32, NSLineBreakMode::ByWordWrapping);
    ASSERT_GE(lines.size(), 2u);
    // From the bottom: 8, cancel 44, 8, three buttons of 44, the title.
    const CGFloat groupTop = screen.size.height - 8 - 44 - 8 - 3 * 44 - (28 + lines.size() * font->lineHeight());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const CGRect line = CGRectMake(8, groupTop + 14 + i * font->lineHeight(), screen.size.width - 16, font->lineHeight());
        // The title is drawn in a mid grey, so only pixels with red between 60 and 200 count,
        // leaving out both the white group and black.
        EXPECT_GT(count(image, line, [](const cv::Vec4b& p) { return p[0] < 200 && p[0] > 60; }), 10) << "title line " << i;
    }
    const CGRect cancel = CGRectMake(8, screen.size.height - 8 - 44, screen.size.width - 16, 44);
    EXPECT_GT(count(image, cancel, [](const cv::Vec4b& p) { return near(p, CGColor{0, 122.0 / 255, 1, 1}); }), 10);
}

TEST_F(ScreenDrawingTest, ToolbarDrawsItsRightHandSystemItemsAndGreysDisabledOnes) {
    auto screen = showTable(std::make_shared<DrawnRows>());
    auto space = [] { return UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem::FlexibleSpace, {}); };
    auto move = UIBarButtonItem::initWithTitleStyleTargetAction("Move", UIBarButtonItemStyle::Bordered, {});
    move->setEnabled(false);
    auto trash = UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem::Trash, {});
    auto action = UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem::Action, {});
    // The flexible spaces push Trash to the middle and Action to the right end, and leave the
    // disabled Move at the left.
    screen->setToolbarItems({move, space(), trash, space(), action});
    navigation->setToolbarHidden(false);
    UITestDriver::pump();
    const auto image = UITestDriver::renderScreen();

    for (const auto& item : {trash, action}) {
        const CGRect frame = item->view()->convertRectToView(item->view()->bounds(), nullptr);
        EXPECT_GT(tinted(image, frame), 8) << UIBarButtonSystemItemName(item->systemItem());
    }
    const CGRect actionFrame = action->view()->convertRectToView(action->view()->bounds(), nullptr);
    EXPECT_GT(actionFrame.origin.x, UIScreen::mainScreen().bounds().size.width - 60) << "at the right end";
    const CGRect moveFrame = move->view()->convertRectToView(move->view()->bounds(), nullptr);
    EXPECT_EQ(tinted(image, moveFrame), 0) << "a disabled item is not drawn in the tint";
    // Red equal to blue and below 200 picks out neutral grey ink, distinct from the orange tint,
    // which has a blue of 0.
    EXPECT_GT(count(image, moveFrame, [](const cv::Vec4b& p) { return p[0] == p[2] && p[0] < 200; }), 10) << "but in grey";
}

TEST_F(ScreenDrawingTest, BarButtonsFollowTheTintOfTheWindowTheyJoin) {
    auto screen = std::make_shared<UIViewController>();
    screen->setTitle("DrawnRows");
    auto edit = UIBarButtonItem::initWithTitleStyleTargetAction("Edit", UIBarButtonItemStyle::Bordered, {});
    screen->navigationItem()->setRightBarButtonItem(edit);
    // The window is built here instead of by show(), with the tint set before the root controller
    // joins. This checks that items take the tint of the window they arrive in.
    window = std::make_shared<UIWindow>();
    window->setTintColor(UIColor::colorWithCGColor(kTint));
    window->setRootViewController(UINavigationController::initWithRootViewController(screen));
    window->makeKeyAndVisible();
    UITestDriver::pump();
    const auto image = UITestDriver::renderScreen();
    EXPECT_GT(tinted(image, edit->view()->convertRectToView(edit->view()->bounds(), nullptr)), 10);
}

TEST_F(ScreenDrawingTest, RowsShowTheirAccessoriesAtTheTrailingEdge) {
    struct Case {
        UITableViewCellAccessoryType type;
        CGColor colour;
        const char* what;
    };
    for (const Case& c : {Case{UITableViewCellAccessoryType::Checkmark, kTint, "checkmark of the chosen row"},
                          Case{UITableViewCellAccessoryType::DisclosureIndicator, CGColor{0.78, 0.78, 0.8, 1}, "chevron"},
                          Case{UITableViewCellAccessoryType::DetailButton, kTint, "detail button"}}) {
        SCOPED_TRACE(c.what);
        UITestDriver::reset();
        auto rows = std::make_shared<DrawnRows>();
        // Only row 1 gets the accessory. Rows 0 and 2 must then show no pixel of its colour in
        // their trailing 40 points.
        rows->configure = [&](UITableViewCell& cell, long row) {
            cell.setAccessoryType(row == 1 ? c.type : UITableViewCellAccessoryType::None);
        };
        auto screen = showTable(rows);
        const auto image = UITestDriver::renderScreen();
        auto trailing = [&](long row) {
            const CGRect r = rowRect(*screen, row);
            return CGRectMake(CGRectGetMaxX(r) - 40, r.origin.y, 40, r.size.height);
        };
        // The tolerance is narrowed to 12, so the light grey chevron is not confused with the
        // white or the separators.
        auto marked = [&](long row) { return count(image, trailing(row), [&](const cv::Vec4b& p) { return near(p, c.colour, 12); }); };
        EXPECT_GT(marked(1), 8);
        EXPECT_EQ(marked(0), 0);
        EXPECT_EQ(marked(2), 0);
    }
}

TEST_F(ScreenDrawingTest, TableInEditingShowsItsControls) {
    auto selectionScreen = [&](bool multiple) {
        auto rows = std::make_shared<DrawnRows>();
        // With multiple selection the leading control is a selection circle; otherwise it is the
        // red delete control, and canMove adds the reorder grip on the right.
        rows->canMove = !multiple;
        auto screen = showTable(rows);
        screen->table->setAllowsMultipleSelectionDuringEditing(multiple);
        screen->table->setEditing(true);
        UITestDriver::pump();
        return screen;
    };
    auto leading = [&](TableScreen& screen, long row) {
        const CGRect r = rowRect(screen, row);
        // An 8-point square centred 16 points in from the row's leading edge and halfway down,
        // where the editing control's middle sits.
        return CGRectMake(r.origin.x + 12, CGRectGetMidY(r) - 4, 8, 8);  // the middle of the control
    };
    {
        SCOPED_TRACE("selecting rows: the chosen ones are marked");
        auto screen = selectionScreen(true);
        ASSERT_TRUE(UITestDriver::selectRow(0));
        ASSERT_TRUE(UITestDriver::selectRow(2));
        UITestDriver::pump();
        const auto image = UITestDriver::renderScreen();
        EXPECT_GT(tinted(image, leading(*screen, 0)), 30);
        EXPECT_GT(tinted(image, leading(*screen, 2)), 30);
        EXPECT_EQ(tinted(image, leading(*screen, 1)), 0);
        const CGRect r = rowRect(*screen, 1);
        // Red equal to green and below 230 catches the grey ring of an unchosen circle but not the
        // orange fill of a chosen one.
        EXPECT_GT(count(image, CGRectMake(r.origin.x + 6, r.origin.y, 30, r.size.height),
                        [](const cv::Vec4b& p) { return p[0] < 230 && p[0] == p[1]; }),
                  10)
            << "an empty circle for the row not chosen";
    }
    {
        SCOPED_TRACE("deleting and moving rows");
        UITestDriver::reset();
        auto screen = selectionScreen(false);
        const auto image = UITestDriver::renderScreen();
        // The delete control's red. Each of the three rows must show it in the leading square and
        // a neutral grip in its last 38 points.
        const CGColor red{1, 0.23, 0.19, 1};
        for (long row = 0; row < 3; ++row) {
            EXPECT_GT(count(image, leading(*screen, row), [&](const cv::Vec4b& p) { return near(p, red, 20); }), 20);
            const CGRect r = rowRect(*screen, row);
            EXPECT_GT(count(image, CGRectMake(CGRectGetMaxX(r) - 38, r.origin.y, 38, r.size.height),
                            [](const cv::Vec4b& p) { return p[0] < 230 && std::abs(p[0] - p[2]) < 10; }),
                      20)
                << "reorder grip";
        }
    }
}

TEST_F(ScreenDrawingTest, SectionHeadersKeepTheRowsInset) {
    for (auto style : {UITableViewStyle::Plain, UITableViewStyle::Grouped}) {
        UITestDriver::reset();
        auto rows = std::make_shared<DrawnRows>();
        rows->headers = {"PDF OPTIONS", "EXPORT PLUGINS"};
        auto screen = showTable(rows, style);
        const auto image = UITestDriver::renderScreen();
        const CGRect header = screen->table->convertRectToView(screen->table->rectForHeaderInSection(1), nullptr);
        auto text = [](const cv::Vec4b& p) { return p[0] < 160; };
        // Header text must begin 15 points in for both styles: the first 15 columns of section 1's
        // header hold no ink, and the next 100 hold some.
        EXPECT_EQ(count(image, CGRectMake(0, header.origin.y, 14, header.size.height), text), 0);
        EXPECT_GT(count(image, CGRectMake(15, header.origin.y, 100, header.size.height), text), 20);
    }
}

// A long footer is drawn whole within the rows' inset (15 points each side), and the next section
// starts below its last line, at each width the table takes as the device turns: a footer first
// measured in landscape needs more lines once upright.
TEST_F(ScreenDrawingTest, AFooterWrapsWithinTheMarginsAndPushesTheNextSectionDown) {
    const std::string footer =
        "Failed to login into Box. The setting \"BoxBaseURL\" is missing: set it in the preferences, or ask whoever set up "
        "this service for it.";
    using Turns = std::vector<UIDeviceOrientation>;
    const auto landscape = UIDeviceOrientation::LandscapeLeft, portrait = UIDeviceOrientation::Portrait;
    const struct {
        const char* name;
        UIUserInterfaceIdiom idiom;
        // The first orientation is set before the table shows; each later one turns a table that
        // already laid out its footer at the other width.
        Turns turns;  // the first before the table shows
    } cases[] = {
        {"phone", UIUserInterfaceIdiom::Phone, {portrait}},
        {"phone from landscape to upright and back", UIUserInterfaceIdiom::Phone, {landscape, portrait, landscape}},
        {"tablet from landscape to upright", UIUserInterfaceIdiom::Pad, {landscape, portrait}},
    };
    for (const auto& c : cases) {
        UITestDriver::reset();
        UIDevice::currentDevice().setUserInterfaceIdiom(c.idiom);
        if (c.idiom == UIUserInterfaceIdiom::Pad) UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 768, 1024));
        UIDevice::currentDevice().setOrientation(c.turns.front());
        auto rows = std::make_shared<DrawnRows>();
        rows->headers = {"CREDENTIALS", "AUTO UPLOAD"};
        rows->footers = {footer, ""};
        auto screen = showTable(rows, UITableViewStyle::Grouped);
        for (std::size_t turn = 0; turn < c.turns.size(); ++turn) {
            SCOPED_TRACE(std::string(c.name) + ", turn " + std::to_string(turn));
            if (turn > 0) {
                UIDevice::currentDevice().setOrientation(c.turns[turn]);
                // A full second outlasts even the 0.8-second half turn, so the table has its final
                // width before it is measured.
                UITestDriver::wait(1);
            }
            const CGSize screenSize = UIScreen::mainScreen().bounds().size;
            // Guards the case table: each step must really leave the screen wider than tall
            // exactly when landscape was asked for.
            ASSERT_EQ(screenSize.width > screenSize.height, c.turns[turn] == landscape);
            auto& table = *screen->table;
            table.layoutIfNeeded();
            std::shared_ptr<UILabel> label;
            // The footer label is found among the table's direct subviews by its text. The last
            // match wins, and none fails the assert below.
            for (const auto& view : table.subviews()) {
                auto candidate = std::dynamic_pointer_cast<UILabel>(view);
                if (candidate && candidate->text() == footer) label = candidate;
            }
            ASSERT_TRUE(label);
            const CGFloat width = table.bounds().size.width, inset = 15;
            const auto lines = label->displayedLines();
            std::string joined;
            for (const auto& line : lines) {
                // Each line must fit inside the 15-point insets, which on a 320-point-wide table
                // leaves 290 points.
                EXPECT_LE(label->font()->widthOfText(line), width - 2 * inset) << line;
                // Joining with single spaces gives back the footer only if lines break at spaces
                // and no word is dropped or cut.
                joined += (joined.empty() ? "" : " ") + line;
            }
            EXPECT_EQ(joined, footer) << "every word is on a line";
            EXPECT_GE(lines.size(), 2u);
            EXPECT_LE(lines.size() * label->font()->lineHeight(), label->frame().size.height);
            // The 1e-6 allows for rounding when the footer's bottom and the next header's top meet
            // exactly.
            EXPECT_LE(CGRectGetMaxY(label->frame()), table.rectForHeaderInSection(1).origin.y + 1e-6);

            // Drawn: ink in the footer between the margins, none in them.
            const auto image = UITestDriver::renderScreen();
            const CGRect drawn = table.convertRectToView(table.rectForFooterInSection(0), nullptr);
            auto ink = [](const cv::Vec4b& p) { return p[0] < 200; };
            // Ink means red below 200. More than 100 such pixels between the insets shows the text
            // is drawn, and none in either 15-point margin shows it stays inside.
            EXPECT_GT(count(image, CGRectMake(drawn.origin.x + inset, drawn.origin.y, width - 2 * inset, drawn.size.height), ink), 100);
            EXPECT_EQ(count(image, CGRectMake(drawn.origin.x, drawn.origin.y, inset, drawn.size.height), ink), 0);
            EXPECT_EQ(count(image, CGRectMake(drawn.origin.x + width - inset, drawn.origin.y, inset, drawn.size.height), ink), 0);
        }
    }
}

TEST_F(ScreenDrawingTest, ContentScrolledUpDoesNotShowInTheStatusBarStrip) {
    auto rows = std::make_shared<DrawnRows>();
    rows->titles = std::vector<std::string>(30, "Row");
    rows->configure = [](UITableViewCell& cell, long) { cell.setBackgroundColor(UIColor::redColor()); };
    auto screen = showTable(rows);
    // Scrolling 200 points puts red rows where they would reach the top of the screen if nothing
    // covered them.
    screen->table->setContentOffset({0, 200});
    UITestDriver::pump();
    const auto image = UITestDriver::renderScreen();
    const CGFloat width = UIScreen::mainScreen().bounds().size.width;
    // The top 64 points, status bar and navigation bar together, must hold no red. The band from
    // 70 to 90, just under the bar, must hold plenty.
    EXPECT_EQ(count(image, CGRectMake(0, 0, width, 64), [](const cv::Vec4b& p) { return near(p, CGColor{1, 0, 0, 1}, 10); }), 0);
    EXPECT_GT(count(image, CGRectMake(0, 70, width, 20), [](const cv::Vec4b& p) { return near(p, CGColor{1, 0, 0, 1}, 10); }), 100)
        << "under the bar, the rows are drawn";
}

TEST_F(ScreenDrawingTest, NarrowedTitleViewTakesItsWholeWidthOnceThereIsRoom) {
    auto screen = showTable(std::make_shared<DrawnRows>());
    auto title = UIButton::buttonWithType(UIButtonType::Custom);
    title->setTitleForState("Q4 Sales Report 2026 for the board", UIControlStateNormal);
    title->sizeToFit();
    // Measured before the bar places it, so whole is the button's natural width for its title.
    const CGFloat whole = title->frame().size.width;
    screen->navigationItem()->setTitleView(title);
    screen->navigationItem()->setRightBarButtonItem(
        UIBarButtonItem::initWithTitleStyleTargetAction("Edit", UIBarButtonItemStyle::Bordered, {}));
    screen->navigationItem()->setLeftBarButtonItem(
        UIBarButtonItem::initWithTitleStyleTargetAction("Documents", UIBarButtonItemStyle::Bordered, {}));
    UITestDriver::pump();
    // Forces the bar's layout so the frame checked next reflects the current screen width.
    navigation->navigationBar()->layoutIfNeeded();
    ASSERT_LT(title->frame().size.width, whole) << "narrowed between the buttons in portrait";
    UIDevice::currentDevice().setOrientation(UIDeviceOrientation::LandscapeLeft);
    UITestDriver::wait(1);
    navigation->navigationBar()->layoutIfNeeded();
    // In landscape the bar is wide enough for the whole title between the two buttons, so the
    // narrowed width must be given back.
    EXPECT_EQ(title->frame().size.width, whole);
}

TEST(TextDrawing, ACharacterLooksTheSameWhateverItsNeighbours) {
    // Drawn alone at a large size: the first character's cell of "A4" and of "Ai" must be alike.
    auto drawn = [](const std::string& text) {
        UIGraphicsBeginImageContextWithOptions({100, 60}, true, 1);
        auto context = UIGraphicsGetCurrentContext();
        CGContextSetFillColorWithColor(context, CGColor{1, 1, 1, 1});
        CGContextFillRect(context, CGRectMake(0, 0, 100, 60));
        CGContextSetFillColorWithColor(context, CGColor{0, 0, 0, 1});
        NSStringUIKit::drawAtPointWithFont(text, {0, 0}, UIFont::systemFontOfSize(40));
        auto image = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        // Only the first 22 columns, the first character's cell at 40 points, are kept. clone
        // gives the result its own pixels, independent of the image it was cut from.
        return image->pixels()(cv::Rect(0, 0, 22, 60)).clone();
    };
    const cv::Mat a4 = drawn("A4"), ai = drawn("Ai"), aw = drawn("AW");
    // NORM_INF is the largest difference at any single pixel channel, so no pixel of the first
    // character may differ by more than 40 between neighbours.
    EXPECT_LE(cv::norm(a4, ai, cv::NORM_INF), 40);
    EXPECT_LE(cv::norm(a4, aw, cv::NORM_INF), 40);
}

// A hint longer than its field ends in an ellipsis in the field's last character cell (three dots
// on the baseline), not in a letter clipped from the middle of the hint.
TEST_F(ScreenDrawingTest, AFieldCutsALongPlaceholderWithAnEllipsis) {
    auto screen = std::make_shared<UIViewController>();
    auto field = std::make_shared<UITextField>(CGRectMake(20, 100, 180, 44));
    field->setFont(UIFont::systemFontOfSize(15));
    field->setPlaceholder("https://webdav.example.org/dav");
    screen->view()->addSubview(field);
    show(screen);
    const auto image = UITestDriver::renderScreen();
    auto ink = [](const cv::Vec4b& p) { return p[0] < 235; };
    // Text from x 27 (7 points in) over 166 points: 17 characters of 9 points and the ellipsis.
    const CGFloat lastCell = 27 + 17 * 9, lineTop = 100 + (44 - 18) / 2.0;
    EXPECT_GT(count(image, CGRectMake(lastCell - 9, lineTop, 9, 18), ink), 0) << "the hint runs up to the ellipsis";
    // The top 10 of the ellipsis cell's 18 points must be empty and the bottom 8 must hold ink.
    // This tells dots on the baseline apart from a letter cut at the cell.
    EXPECT_EQ(count(image, CGRectMake(lastCell, lineTop, 9, 10), ink), 0) << "nothing above the dots";
    EXPECT_GT(count(image, CGRectMake(lastCell, lineTop + 10, 9, 8), ink), 0) << "the dots";
    // From the end of the ellipsis cell, 189, to the field's right edge at 200, nothing may be
    // drawn.
    EXPECT_EQ(count(image, CGRectMake(lastCell + 9, 100, 200 - lastCell - 9, 44), ink), 0) << "nothing after them";
}

}  // namespace
