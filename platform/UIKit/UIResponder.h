#pragma once
// The base of views and view controllers: the responder chain, the first responder (one for the
// whole app: the text field that takes typing), accessibility actions, and objects attached by
// categories (the platform's associated objects).

#include <map>
#include <memory>
#include <string>

class UIEvent;

// The platform's numbers.
enum class UIEventSubtype : int { None = 0, MotionShake = 1 };

class UIResponder : public std::enable_shared_from_this<UIResponder> {
public:
    UIResponder() = default;
    UIResponder(const UIResponder&) = delete;
    UIResponder& operator=(const UIResponder&) = delete;
    virtual ~UIResponder();

    virtual std::shared_ptr<UIResponder> nextResponder() const { return nullptr; }

    virtual bool canBecomeFirstResponder() const { return false; }
    // Takes the first responder from whoever holds it (when that one lets go).
    virtual bool becomeFirstResponder();
    virtual bool canResignFirstResponder() const { return true; }
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    static std::shared_ptr<UIResponder> currentFirstResponder();

    // Device motions (a shake). Unhandled, they go on to the next responder, as on the platform.
    virtual void motionBeganWithEvent(UIEventSubtype motion, const UIEvent* event) {
        if (auto next = nextResponder()) next->motionBeganWithEvent(motion, event);
    }
    virtual void motionEndedWithEvent(UIEventSubtype motion, const UIEvent* event) {
        if (auto next = nextResponder()) next->motionEndedWithEvent(motion, event);
    }

    // The accessibility escape and magic-tap gestures; true when handled.
    virtual bool accessibilityPerformEscape() { return false; }
    virtual bool accessibilityPerformMagicTap() { return false; }

    // Objects that categories attach to this responder, kept as long as it lives.
    std::shared_ptr<void> associatedObject(const std::string& key) const;
    void setAssociatedObject(const std::string& key, std::shared_ptr<void> object);

    // The class's name without namespaces, for descriptions and the screen dump.
    std::string className() const;

    // Stops being the first responder without asking anyone (a forced end of editing).
    virtual void forceResignFirstResponder() { clearFirstResponder(this); }

protected:
    static void clearFirstResponder(const UIResponder* responder);

private:
    std::map<std::string, std::shared_ptr<void>> associatedObjects_;
};
