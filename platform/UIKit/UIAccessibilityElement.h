#pragma once
// A part of a view that the screen reader treats as an element of its own (a view that is no
// element itself, its container, hands them out).

#include <memory>
#include <string>

#include "CoreGraphics/CGGeometry.h"

using UIAccessibilityTraits = unsigned long long;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitNone = 0;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitButton = 1 << 0;

class UIView;

class UIAccessibilityElement {
public:
    // initWithAccessibilityContainer:
    explicit UIAccessibilityElement(std::weak_ptr<UIView> container) : container_(std::move(container)) {}

    std::shared_ptr<UIView> accessibilityContainer() const { return container_.lock(); }
    bool isAccessibilityElement() const { return element_; }
    void setIsAccessibilityElement(bool element) { element_ = element; }
    const std::string& accessibilityLabel() const { return label_; }
    void setAccessibilityLabel(std::string label) { label_ = std::move(label); }
    // In screen (window) coordinates.
    CGRect accessibilityFrame() const { return frame_; }
    void setAccessibilityFrame(CGRect frame) { frame_ = frame; }
    UIAccessibilityTraits accessibilityTraits() const { return traits_; }
    void setAccessibilityTraits(UIAccessibilityTraits traits) { traits_ = traits; }

private:
    std::weak_ptr<UIView> container_;
    bool element_ = false;
    std::string label_;
    CGRect frame_ = CGRectZero;
    UIAccessibilityTraits traits_ = UIAccessibilityTraitNone;
};
