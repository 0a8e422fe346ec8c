/*
 * Declares the spinner view. It keeps the style, whether it is animating, whether to hide when
 * stopped and an optional colour. sizeThatFits derives its answer from the style alone, and
 * intrinsicContentSize reuses it.
 */
#pragma once
// A spinner. Stopped, it hides itself (unless told not to).

#include "UIKit/UIView.h"

// The platform's numbers.
enum class UIActivityIndicatorViewStyle : int { WhiteLarge = 0, White = 1, Gray = 2 };

class UIActivityIndicatorView : public UIView {
public:
    // Sizes itself to the style and starts hidden.
    explicit UIActivityIndicatorView(UIActivityIndicatorViewStyle style = UIActivityIndicatorViewStyle::White);
    // Keeps the frame given, with the White style.
    explicit UIActivityIndicatorView(CGRect frame);

    UIActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
    void setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);
    UIColorPtr color() const { return color_; }
    void setColor(UIColorPtr color) { color_ = std::move(color); }

    CGSize sizeThatFits(CGSize size) const override;
    // Ignores the size passed to sizeThatFits, so both depend only on the style.
    CGSize intrinsicContentSize() const override { return sizeThatFits(CGSizeZero); }
    void drawRect(CGRect rect) override;

private:
    UIActivityIndicatorViewStyle style_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
    // Null means drawRect picks the colour from the style: grey for Gray, white otherwise.
    UIColorPtr color_;
};
