/*
 * Draws alert views and action sheets into a graphics context. Each drawing dims the whole screen,
 * lays out a rounded box from the fonts' line heights and the number of buttons, then draws the
 * title, message and button rows from top to bottom. An alert with exactly two buttons puts them
 * side by side; any other count stacks them, with the cancel button last. An action sheet stacks
 * its buttons in one group: on a phone it sits at the bottom, with the cancel button in its own
 * box below; on a tablet it is centred and the cancel button stays in the group.
 */
#include "UIKit/AlertRenderer.h"

#include <algorithm>

#include "UIKit/CairoCanvas.h"
#include "UIKit/NSString+UIKit.h"

namespace {

constexpr CGColor kBoxColour{0.97, 0.97, 0.97, 1};
constexpr CGColor kSeparatorColour{0.8, 0.8, 0.8, 1};
constexpr CGColor kButtonColour{0, 122.0 / 255, 1, 1};
constexpr CGColor kDestructiveColour{1, 0.23, 0.19, 1};
constexpr CGColor kTitleColour{0, 0, 0, 1};
constexpr CGColor kSheetTitleColour{0.56, 0.56, 0.58, 1};
constexpr CGFloat kButtonHeight = 44;
constexpr CGFloat kTextInset = 16;

// Four quarter arcs, clockwise from the top-right corner; cairo joins them with straight edges,
// and starting a new sub-path keeps a stray line from the previous point out of the shape.
void roundedBox(const CGContextRef& context, CGRect r, CGFloat radius) {
    CairoCanvas::paint(context, CairoCanvas::Operation::Fill, {}, kBoxColour, [&](cairo_t* cr) {
        const double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
        cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
        cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
        cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
    });
}

void fill(const CGContextRef& context, CGRect r, CGColor colour) {
    CGContextSetFillColorWithColor(context, colour);
    CGContextFillRect(context, r);
}

// Wrapping is done once here, so drawLines can clip each line instead of wrapping it again.
std::vector<std::string> wrapped(const std::string& text, const UIFontPtr& font, CGFloat width) {
    return NSStringUIKit::linesWithFontInWidth(text, font, width, NSLineBreakMode::ByWordWrapping);
}

// Lines one under the other, each centred in the width; returns the y under the last.
CGFloat drawLines(const CGContextRef& context, const std::vector<std::string>& lines, const UIFontPtr& font, CGFloat x,
                  CGFloat y, CGFloat width, CGColor colour) {
    // The colour is set once, and each line drawn below uses it.
    CGContextSetFillColorWithColor(context, colour);
    for (const auto& line : lines) {
        NSStringUIKit::drawInRectWithFontLineBreakModeAlignment(line, CGRectMake(x, y, width, font->lineHeight()), font,
                                                                NSLineBreakMode::ByClipping, NSTextAlignment::Center);
        y += font->lineHeight();
    }
    return y;
}

void drawButton(const CGContextRef& context, const std::string& title, CGRect r, const UIFontPtr& font, CGColor colour) {
    // A title wider than its button ends where the button does, on one line.
    drawLines(context, {title}, font, r.origin.x, r.origin.y + (r.size.height - font->lineHeight()) / 2, r.size.width, colour);
}

CGFloat linesHeight(std::size_t count, const UIFontPtr& font) { return static_cast<CGFloat>(count) * font->lineHeight(); }

}  // namespace

void AlertRenderer::drawAlert(const CGContextRef& context, CGRect screen, const Box& alert) {
    if (!context) return;
    fill(context, screen, CGColor{0, 0, 0, 0.4});
    // The box is 270 wide, or 20 less than the screen when that is narrower: a 250-wide screen
    // gives a 230-wide box.
    const CGFloat width = std::min(CGFloat(270), screen.size.width - 20);
    const CGFloat textWidth = width - 2 * kTextInset;
    const auto titleFont = UIFont::boldSystemFontOfSize(17);
    const auto messageFont = UIFont::systemFontOfSize(13);
    const auto buttonFont = UIFont::systemFontOfSize(17);
    const auto cancelFont = UIFont::boldSystemFontOfSize(17);
    const auto titleLines = wrapped(alert.title, titleFont, textWidth);
    const auto messageLines = wrapped(alert.message, messageFont, textWidth);
    const bool sideBySide = alert.buttons.size() == 2;
    // 20 points above the title, 20 below the text, and 4 between title and message only when
    // there is a message: one 20-point title line and two 16-point message lines give
    // 20+20+4+32+20 = 96.
    const CGFloat textHeight = 20 + linesHeight(titleLines.size(), titleFont) +
                               (messageLines.empty() ? 0 : 4 + linesHeight(messageLines.size(), messageFont)) + 20;
    // A side-by-side pair takes one row; otherwise each button takes a row, and no buttons take no
    // height.
    const CGFloat buttonsHeight = sideBySide ? kButtonHeight : kButtonHeight * static_cast<CGFloat>(alert.buttons.size());
    const CGFloat height = textHeight + buttonsHeight;
    // The box is centred, but never placed above the top of the screen when it is taller than the
    // screen.
    const CGRect box = CGRectMake(screen.origin.x + (screen.size.width - width) / 2,
                                  screen.origin.y + std::max(CGFloat(0), (screen.size.height - height) / 2), width, height);
    roundedBox(context, box, 7);

    CGFloat y = box.origin.y + 20;
    y = drawLines(context, titleLines, titleFont, box.origin.x + kTextInset, y, textWidth, kTitleColour);
    if (!messageLines.empty()) drawLines(context, messageLines, messageFont, box.origin.x + kTextInset, y + 4, textWidth, kTitleColour);

    y = box.origin.y + textHeight;
    // A cancelButtonIndex of -1, or one out of range, matches no button, so every button gets the
    // regular font.
    auto fontFor = [&](long index) { return index == alert.cancelButtonIndex ? cancelFont : buttonFont; };
    if (sideBySide) {
        // The cancel button (index 0) on the left, as the platform pairs them.
        fill(context, CGRectMake(box.origin.x, y, width, 1), kSeparatorColour);
        fill(context, CGRectMake(box.origin.x + width / 2, y, 1, kButtonHeight), kSeparatorColour);
        for (long i = 0; i < 2; ++i) {
            // Buttons 0 and 1 take the left and right halves in array order, so the cancel button
            // is on the left only when it is index 0.
            const CGRect r = CGRectMake(box.origin.x + width / 2 * static_cast<CGFloat>(i), y, width / 2, kButtonHeight);
            drawButton(context, alert.buttons[static_cast<std::size_t>(i)], r, fontFor(i), kButtonColour);
        }
        return;
    }
    // One a row, the cancel button last.
    std::vector<long> order;
    for (long i = 0; i < static_cast<long>(alert.buttons.size()); ++i) {
        if (i != alert.cancelButtonIndex) order.push_back(i);
    }
    // A valid cancel index goes at the end: buttons A, B, C with cancel 0 draw as B, C, A.
    if (alert.cancelButtonIndex >= 0 && alert.cancelButtonIndex < static_cast<long>(alert.buttons.size())) {
        order.push_back(alert.cancelButtonIndex);
    }
    for (long index : order) {
        // Every row, the first included, gets a separator above it, which also divides the text
        // from the buttons.
        fill(context, CGRectMake(box.origin.x, y, width, 1), kSeparatorColour);
        drawButton(context, alert.buttons[static_cast<std::size_t>(index)], CGRectMake(box.origin.x, y, width, kButtonHeight),
                   fontFor(index), kButtonColour);
        y += kButtonHeight;
    }
}

void AlertRenderer::drawActionSheet(const CGContextRef& context, CGRect screen, const Box& sheet, bool tablet) {
    if (!context) return;
    fill(context, screen, CGColor{0, 0, 0, 0.4});
    const auto titleFont = UIFont::systemFontOfSize(13);
    const auto buttonFont = UIFont::systemFontOfSize(20);
    const auto cancelFont = UIFont::boldSystemFontOfSize(20);
    const CGFloat margin = 8;
    // A tablet sheet is at most 272 wide; a phone sheet spans the screen minus 8 on each side.
    const CGFloat width = tablet ? std::min(CGFloat(272), screen.size.width - 2 * margin) : screen.size.width - 2 * margin;
    const auto titleLines = wrapped(sheet.title, titleFont, width - 2 * kTextInset);
    // A title takes 14 points above and below its lines; an empty title takes no height.
    const CGFloat titleHeight = titleLines.empty() ? 0 : 28 + linesHeight(titleLines.size(), titleFont);

    std::vector<long> others;
    for (long i = 0; i < static_cast<long>(sheet.buttons.size()); ++i) {
        // On a tablet the cancel button stays among the others in array order; on a phone it is
        // left out here and drawn separately.
        if (i != sheet.cancelButtonIndex || tablet) others.push_back(i);
    }
    const bool separateCancel =
        !tablet && sheet.cancelButtonIndex >= 0 && sheet.cancelButtonIndex < static_cast<long>(sheet.buttons.size());
    const CGFloat groupHeight = titleHeight + kButtonHeight * static_cast<CGFloat>(others.size());
    const CGFloat cancelHeight = separateCancel ? margin + kButtonHeight : 0;
    const CGFloat x = screen.origin.x + (screen.size.width - width) / 2;
    // On a phone the group sits above the cancel box with an 8-point bottom margin: a 568-high
    // screen with a 116-high group and a 52-high cancel area gives top 568-8-52-116 = 392, but
    // never above the screen's top.
    const CGFloat top = tablet ? screen.origin.y + std::max(CGFloat(0), (screen.size.height - groupHeight) / 2)
                               : std::max(screen.origin.y, CGRectGetMaxY(screen) - margin - cancelHeight - groupHeight);

    roundedBox(context, CGRectMake(x, top, width, groupHeight), 4);
    drawLines(context, titleLines, titleFont, x + kTextInset, top + 14, width - 2 * kTextInset, kSheetTitleColour);
    CGFloat y = top + titleHeight;
    for (std::size_t n = 0; n < others.size(); ++n) {
        const long index = others[n];
        // Each button gets a separator above it, except the first when there is no title.
        if (n > 0 || titleHeight > 0) fill(context, CGRectMake(x, y, width, 1), kSeparatorColour);
        // Any button whose index matches destructiveButtonIndex is drawn in the destructive
        // colour; the separate cancel box always uses the regular colour.
        const CGColor colour = index == sheet.destructiveButtonIndex ? kDestructiveColour : kButtonColour;
        drawButton(context, sheet.buttons[static_cast<std::size_t>(index)], CGRectMake(x, y, width, kButtonHeight), buttonFont,
                   colour);
        y += kButtonHeight;
    }
    if (!separateCancel) return;
    // The cancel box sits 8 points below the group, in a rounded box of its own.
    const CGRect cancel = CGRectMake(x, y + margin, width, kButtonHeight);
    roundedBox(context, cancel, 4);
    drawButton(context, sheet.buttons[static_cast<std::size_t>(sheet.cancelButtonIndex)], cancel, cancelFont, kButtonColour);
}
