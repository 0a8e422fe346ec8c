/*
 * Checks the app's widgets by their geometry, colour components and drawn pixels: the palette, the
 * round progress pie, the badge, centring a view, sizing a label to a fixed width, the section
 * header, the menu cell and the stretchable button images. Drawing checks render a view into an
 * image with draw. They then read single pixels with pixel, which gives Rgba channels from 0 to
 * 255. isGrey and isWhite classify those pixels.
 */
#include <cmath>

#include "KitTestSupport.h"
#include "ui/BadgeView.h"
#include "ui/FVBlackButton.h"
#include "ui/FVButton.h"
#include "ui/FlatSectionHeaderView.h"
#include "ui/MenuCell.h"
#include "ui/RoundProgressView.h"
#include "ui/UIColor+FV.h"
#include "ui/UILabel+FV.h"
#include "ui/UIView+DrawingHelpers.h"
#include "ui/UIView+Layout.h"
#include "support/ViewDrawing.h"

namespace {

using WidgetTest = KitTest;

using folivo::test::draw;
using folivo::test::pixel;
using folivo::test::Rgba;

// An opaque pixel counts as grey when its three channels are equal and each is within 2 of 128,
// which leaves room for rounding. For example, 127,127,127 is grey and 131,131,131 is not.
bool isGrey(Rgba p) { return p.a == 255 && std::abs(p.r - 128) <= 2 && p.r == p.g && p.g == p.b; }
// White must be exact: opaque with every channel at 255.
bool isWhite(Rgba p) { return p.a == 255 && p.r == 255 && p.g == 255 && p.b == 255; }

TEST_F(WidgetTest, ThePaletteHasItsComponents) {
    struct Case {
        const char* name;
        UIColorPtr color;
        CGFloat r, g, b, a;
    };
    for (const auto& c : {
             // colorWithValue takes one 0–255 value for all three channels and returns it scaled
             // to 0–1, so 255 gives 1, 0 gives 0 and 51 gives 0.2.
             Case{"colorWithValue 255", UIColorFV::colorWithValue(255), 1, 1, 1, 1},
             Case{"colorWithValue 0", UIColorFV::colorWithValue(0), 0, 0, 0, 1},
             Case{"colorWithValueAlpha 51 0.5", UIColorFV::colorWithValueAlpha(51, 0.5), 0.2, 0.2, 0.2, 0.5},
             Case{"fvGray", UIColorFV::fvGray(), 50 / 255.0, 50 / 255.0, 50 / 255.0, 1},
             Case{"fvGrayShadow", UIColorFV::fvGrayShadow(), 20 / 255.0, 20 / 255.0, 20 / 255.0, 1},
             Case{"fvMenuWhite", UIColorFV::fvMenuWhite(), 230 / 255.0, 230 / 255.0, 230 / 255.0, 1},
             Case{"fvBarColor", UIColorFV::fvBarColor(), 50 / 255.0, 50 / 255.0, 50 / 255.0, 1},
             Case{"fvOutsideCropFrame", UIColorFV::fvOutsideCropFrame(), 0.4 / 255, 0.4 / 255, 0.4 / 255, 0.4},
             Case{"errorColor", UIColorFV::errorColor(), 202 / 255.0, 87 / 255.0, 87 / 255.0, 1},
             Case{"warningColor", UIColorFV::warningColor(), 1, 128 / 255.0, 0, 1},
             Case{"successColor", UIColorFV::successColor(), 145 / 255.0, 202 / 255.0, 87 / 255.0, 1},
         }) {
        CGFloat r, g, b, a;
        // getRedGreenBlueAlpha reports whether the colour could give RGBA components at all. The
        // ASSERT stops the loop before reading values that were never set.
        ASSERT_TRUE(c.color->getRedGreenBlueAlpha(&r, &g, &b, &a));
        EXPECT_NEAR(r, c.r, 1e-9) << c.name;
        EXPECT_NEAR(g, c.g, 1e-9) << c.name;
        EXPECT_NEAR(b, c.b, 1e-9) << c.name;
        EXPECT_NEAR(a, c.a, 1e-9) << c.name;
    }
}

TEST_F(WidgetTest, TheProgressPieFillsClockwiseFromTwelve) {
    // A pie made without a frame is 28 by 28 points at the origin.
    EXPECT_EQ(RoundProgressView().frame(), CGRectMake(0, 0, 28, 28));

    RoundProgressView pie(CGRectMake(0, 0, 100, 100));
    EXPECT_FALSE(pie.isOpaque());
    // Points inside the disc, one in each quarter; the ring at the top; a corner outside it.
    const CGPoint upperRight{70, 30}, lowerRight{70, 70}, lowerLeft{30, 70}, upperLeft{30, 30};
    struct Case {
        double progress;
        bool upperRight, lowerRight, lowerLeft, upperLeft;  // grey?
    };
    for (auto c : {Case{0, false, false, false, false}, Case{0.25, true, false, false, false}, Case{1, true, true, true, true}}) {
        pie.setProgress(c.progress);
        auto image = draw(pie);
        auto expect = [&](CGPoint p, bool grey) {
            const Rgba px = pixel(image, static_cast<int>(p.x), static_cast<int>(p.y));
            EXPECT_TRUE(grey ? isGrey(px) : isWhite(px))
                << "progress " << c.progress << " at " << p.x << "," << p.y << ": " << px.r << " " << px.a;
        };
        expect(upperRight, c.upperRight);
        expect(lowerRight, c.lowerRight);
        expect(lowerLeft, c.lowerLeft);
        expect(upperLeft, c.upperLeft);
        // The point (50,2) lies on the ring near the top edge, and it is grey at every progress,
        // including 0.
        EXPECT_TRUE(isGrey(pixel(image, 50, 2))) << "the ring, progress " << c.progress;
        // The view is not opaque, so the corner outside the disc stays fully transparent.
        EXPECT_EQ(pixel(image, 1, 1).a, 0) << "outside the disc";
    }
}

TEST_F(WidgetTest, ABadgeFitsItsTextAndDrawsNothingWithout) {
    auto badgeView = std::make_shared<BadgeView>(CGRectMake(0, 0, 60, 30));
    BadgeView& badge = *badgeView;
    // With no text the badge wants zero size, and every one of its 60×30 pixels is left
    // transparent.
    EXPECT_EQ(badge.sizeThatFits(CGSizeZero), CGSizeZero);
    auto blank = draw(badge);
    bool anything = false;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) anything = anything || pixel(blank, x, y).a != 0;
    EXPECT_FALSE(anything);

    badge.setBadgeText("7");
    const CGSize text = UIViewDrawingHelpers::roundedNumberTextSize("7");
    // One character measures 0.6 by 1.2 times 14, which is 8.4 by 16.8. The badge pads that by 18
    // in width and 4 in height, giving 26.4 by 20.8.
    EXPECT_EQ(text, CGSizeMake(0.6 * 14, 1.2 * 14));
    EXPECT_EQ(badge.sizeThatFits(CGSizeZero), CGSizeMake(text.width + 18, text.height + 4));

    // Setting the tint colour also sets the badge colour, which fills the pill.
    badge.setTintColor(UIColor::redColor());
    EXPECT_EQ(*badge.badgeColor(), *UIColor::redColor());
    auto drawn = draw(badge);
    // The pill is centred at x 30 and is 26.4 wide, so it spans about 16.8 to 43.2, while the text
    // spans about 25.8 to 34.2. So x 19 is pill colour, and x 2 is outside the pill.
    const Rgba pill = pixel(drawn, 30 - 11, 15);  // inside the pill, left of the text
    EXPECT_EQ(pill.r, 255);
    EXPECT_EQ(pill.g, 0);
    EXPECT_EQ(pixel(drawn, 2, 15).a, 0) << "outside the pill";
}

// The results ignore the outer view's origin (30,40), so the inner view is centred in the outer
// view's bounds and its old origin (7,7) is replaced. The offset is (200 − size) / 2, with halves
// rounded away from zero. Width 101 gives 49.5, which becomes 50. Width 201 gives −0.5, which
// becomes −1. Height 51 gives 74.5, which becomes 75.
TEST_F(WidgetTest, CenterInViewRoundsHalvesAwayFromZero) {
    struct Case {
        CGFloat width, height, x, y;
    };
    for (auto c : {Case{101, 50, 50, 75}, Case{100, 51, 50, 75}, Case{250, 10, -25, 95}, Case{201, 10, -1, 95}}) {
        UIView outer(CGRectMake(30, 40, 200, 200));
        UIView inner(CGRectMake(7, 7, c.width, c.height));
        UIViewLayout::centerInView(inner, outer);
        EXPECT_EQ(inner.frame(), CGRectMake(c.x, c.y, c.width, c.height)) << c.width << "x" << c.height;
    }
}

TEST_F(WidgetTest, SizeToFitFixedWidthGivesTheWidthAndTheHeightOfAllLines) {
    UILabel label(CGRectMake(5, 6, 50, 10));
    label.setFont(UIFont::systemFontOfSize(10));
    label.setText("one two three four five six seven eight nine ten");
    UILabelFV::sizeToFitFixedWidth(label, 60);  // ten characters a line
    EXPECT_EQ(label.frame().origin, CGPointMake(5, 6));
    // The width becomes exactly the given 60, the origin is kept, and numberOfLines becomes 0 so
    // that any number of lines can show.
    EXPECT_EQ(label.frame().size.width, 60);
    EXPECT_EQ(label.numberOfLines(), 0);
    const auto lines = label.displayedLines();
    EXPECT_GT(lines.size(), 1u);
    // The height is 12 points per displayed line for the 10-point font, so every line is counted
    // and none is cut off.
    EXPECT_DOUBLE_EQ(label.frame().size.height, 12.0 * static_cast<double>(lines.size()));
}

TEST_F(WidgetTest, TheHeaderLaysOutItsTitleAndButtonForTheDisplayedWidth) {
    // The header is drawn 260 wide within a 320-wide frame. An empty button title means no button,
    // so the title spans from x 10 to 260.
    auto plainView = std::make_shared<FlatSectionHeaderView>(CGRectMake(0, 0, 320, 30), 260, "Tags", "", nullptr);
    FlatSectionHeaderView& plain = *plainView;
    plain.layoutIfNeeded();
    EXPECT_EQ(plain.button(), nullptr);
    EXPECT_EQ(plain.titleLabel()->frame(), CGRectMake(10, 0, 250, 30));
    EXPECT_EQ(plain.titleLabel()->font()->pointSize(), 14);

    int taps = 0;
    auto headerView = std::make_shared<FlatSectionHeaderView>(CGRectMake(0, 0, 320, 30), 260, "Tags", "Edit",
                                                              [&](UIControl&) { ++taps; });
    FlatSectionHeaderView& header = *headerView;
    header.layoutSubviews();
    auto button = header.button();
    ASSERT_TRUE(button);
    const CGSize fitted = button->sizeThatFits(CGSizeZero);
    // The button takes its fitted size plus 10 in width and minus 12 in height. It is centred
    // vertically at 15, half of 30, and its right edge sits 5 points in from the displayed width
    // of 260.
    EXPECT_EQ(button->frame().size, CGSizeMake(fitted.width + 10, fitted.height - 12));
    EXPECT_DOUBLE_EQ(button->center().x, 260 - button->frame().size.width / 2 - 5);
    EXPECT_DOUBLE_EQ(button->center().y, 15);
    // During the first layout the title is placed before the button has a width, so it still spans
    // 250. Only a second pass narrows it to 260 minus the button width minus 10.
    EXPECT_EQ(header.titleLabel()->frame().size.width, 250) << "the button had no width yet";
    header.layoutSubviews();
    EXPECT_EQ(header.titleLabel()->frame().size.width, 260 - button->frame().size.width - 10);
    // performTap runs the handler passed to the constructor exactly once.
    button->performTap();
    EXPECT_EQ(taps, 1);
}

TEST_F(WidgetTest, AMenuCellPlacesItsTextAndBadge) {
    auto cellView = std::make_shared<MenuCell>(UITableViewCellStyle::Default, "Menu");
    MenuCell& cell = *cellView;
    cell.setFrame(CGRectMake(0, 0, 320, 44));
    cell.layoutSubviews();
    // In a 320-wide cell, the text spans from x 10 to 208, and the badge takes the next 50 points
    // at full height.
    EXPECT_EQ(cell.textLabel()->frame(), CGRectMake(10, 0, 198, 44));
    EXPECT_EQ(cell.badgeView()->frame(), CGRectMake(208, 0, 50, 44));
    // Two calls return the same badge view.
    EXPECT_EQ(cell.badgeView(), cell.badgeView());
}

TEST_F(WidgetTest, ButtonsStretchTheirNamedImages) {
    struct Case {
        std::shared_ptr<FVButton> button;
        const char* normal;
        const char* highlighted;
    };
    for (const auto& c : {Case{std::make_shared<FVButton>(), "greyButton", "greyButtonHighlight"},
                          Case{std::make_shared<FVBlackButton>(), "blackButton", "blackButtonHighlight"}}) {
        auto normal = c.button->backgroundImageForState(UIControlStateNormal);
        auto highlighted = c.button->backgroundImageForState(UIControlStateHighlighted);
        ASSERT_TRUE(normal && highlighted) << c.normal;
        EXPECT_EQ(normal->name(), c.normal);
        EXPECT_EQ(highlighted->name(), c.highlighted);
        // Both buttons use images named for their state with 18-point caps on every side, so
        // stretching keeps the corners and edges at their size.
        EXPECT_EQ(normal->capInsets(), UIEdgeInsetsMake(18, 18, 18, 18));
    }
    // Drawn wider than the image, the corners keep their size: the middle of the left edge is the
    // border colour, the middle is the fill.
    auto button = std::make_shared<FVButton>(CGRectMake(0, 0, 120, 37));
    // A scale of 1 makes pixel coordinates equal to points. The context is not opaque, so
    // untouched pixels stay transparent.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(120, 37), false, 1);
    button->backgroundImageForState(UIControlStateNormal)->drawInRect(CGRectMake(0, 0, 120, 37));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    // The middle of the stretched image has red 235, the fill. The middle of the left edge, inside
    // the 18-point cap, has red 160, the border.
    EXPECT_EQ(pixel(image, 60, 18).r, 235);
    EXPECT_EQ(pixel(image, 0, 18).r, 160);
}

}  // namespace
