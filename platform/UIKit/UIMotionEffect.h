#pragma once
// Motion effects: how a view floats with the device's tilt. Headless, they are only kept on the
// view (UIView::motionEffects) for tests and the screen to read; nothing moves.

#include <memory>
#include <string>
#include <vector>

class UIMotionEffect {
public:
    virtual ~UIMotionEffect() = default;
};

// The platform's numbers.
enum class UIInterpolatingMotionEffectType : int { TiltAlongHorizontalAxis = 0, TiltAlongVerticalAxis = 1 };

// Moves one key path of the view between two values relative to where it rests, as the device tilts.
class UIInterpolatingMotionEffect : public UIMotionEffect {
public:
    UIInterpolatingMotionEffect(std::string keyPath, UIInterpolatingMotionEffectType type)
        : keyPath_(std::move(keyPath)), type_(type) {}

    const std::string& keyPath() const { return keyPath_; }
    UIInterpolatingMotionEffectType type() const { return type_; }
    double minimumRelativeValue() const { return minimum_; }
    void setMinimumRelativeValue(double value) { minimum_ = value; }
    double maximumRelativeValue() const { return maximum_; }
    void setMaximumRelativeValue(double value) { maximum_ = value; }

private:
    std::string keyPath_;
    UIInterpolatingMotionEffectType type_;
    double minimum_ = 0;
    double maximum_ = 0;
};

class UIMotionEffectGroup : public UIMotionEffect {
public:
    const std::vector<std::shared_ptr<UIMotionEffect>>& motionEffects() const { return effects_; }
    void setMotionEffects(std::vector<std::shared_ptr<UIMotionEffect>> effects) { effects_ = std::move(effects); }

private:
    std::vector<std::shared_ptr<UIMotionEffect>> effects_;
};
