/*
 * Keeps one first responder for the whole program in a static weak slot, and gives each responder
 * a map of attached objects and a readable class name. Becoming first responder asks the current
 * holder to resign first, and fails if it refuses.
 */
#include "UIKit/UIResponder.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace {
std::weak_ptr<UIResponder>& firstResponderSlot() {
    // Weak, so a destroyed responder leaves the slot empty rather than dangling.
    static std::weak_ptr<UIResponder> slot;
    return slot;
}
}  // namespace

UIResponder::~UIResponder() = default;

bool UIResponder::becomeFirstResponder() {
    if (!canBecomeFirstResponder()) return false;
    auto current = firstResponderSlot().lock();
    // Asking again while already first succeeds without asking anyone to resign.
    if (current.get() == this) return true;
    if (current && !current->resignFirstResponder()) return false;
    // weak_from_this yields an empty pointer for a responder not owned by a std::shared_ptr, so
    // such a responder ends up in an empty slot.
    firstResponderSlot() = weak_from_this();
    return true;
}

bool UIResponder::resignFirstResponder() {
    if (!canResignFirstResponder()) return false;
    if (isFirstResponder()) firstResponderSlot().reset();
    return true;
}

bool UIResponder::isFirstResponder() const { return firstResponderSlot().lock().get() == this; }

std::shared_ptr<UIResponder> UIResponder::currentFirstResponder() { return firstResponderSlot().lock(); }

void UIResponder::clearFirstResponder(const UIResponder* responder) {
    if (firstResponderSlot().lock().get() == responder) firstResponderSlot().reset();
}

std::shared_ptr<void> UIResponder::associatedObject(const std::string& key) const {
    auto it = associatedObjects_.find(key);
    return it == associatedObjects_.end() ? nullptr : it->second;
}

void UIResponder::setAssociatedObject(const std::string& key, std::shared_ptr<void> object) {
    // A null object removes the key instead of storing a null entry.
    if (object) {
        associatedObjects_[key] = std::move(object);
    } else {
        associatedObjects_.erase(key);
    }
}

std::string UIResponder::className() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // Falls back to the mangled name when demangling fails; std::free accepts the null result of a
    // failure.
    std::string name = (status == 0 && demangled) ? demangled : mangled;
    std::free(demangled);
    // Drops every qualifier up to the last "::", so "ui::UIButton" becomes "UIButton".
    if (auto colon = name.rfind("::"); colon != std::string::npos) name = name.substr(colon + 2);
    return name;
}
