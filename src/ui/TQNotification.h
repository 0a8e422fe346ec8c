#pragma once
// A request for an in-app banner. Any part of the app asks for one by posting "FVNotificationName"
// with the request under "FVNotificationKey" in the user info; TQNotificationCenter shows it.

#include <memory>
#include <string>
#include <string_view>

inline constexpr std::string_view FVNotificationName = "FVNotificationName";
inline constexpr std::string_view FVNotificationKey = "FVNotificationKey";

// The banner's colour: success, warning or error. Other values are shown as success.
enum TQNotificationType : long { TQNotificationTypeSuccess = 0, TQNotificationTypeWarning = 1, TQNotificationTypeError = 2 };

class TQNotification : public std::enable_shared_from_this<TQNotification> {
public:
    long type() const { return type_; }
    void setType(long type) { type_ = type; }
    const std::string& text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }
    // Seconds the banner stays before hiding itself; 0 reads as 1.0.
    double hideAfterDelay() const { return hideAfterDelay_ == 0 ? 1.0 : hideAfterDelay_; }
    void setHideAfterDelay(double seconds) { hideAfterDelay_ = seconds; }

    // Posts the request on the default centre (no sender), as a std::shared_ptr<TQNotification>
    // under FVNotificationKey. Call it on the main thread.
    void post();

private:
    long type_ = TQNotificationTypeSuccess;
    std::string text_;
    double hideAfterDelay_ = 0;
};
