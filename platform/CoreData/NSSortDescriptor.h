#pragma once
// One key of a sort order: a key path (attributes, through to-one relationships), a direction, and
// how strings compare, named by the platform's comparison selectors:
// "compare:" (default: by code point), "caseInsensitiveCompare:", "localizedCompare:",
// "localizedCaseInsensitiveCompare:" (the current locale's collation, ignoring case).
// Objects that tie on every key stay in the order they were stored.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class NSManagedObject;

class NSSortDescriptor {
public:
    // An unknown selector raises NSInvalidArgumentException.
    NSSortDescriptor(std::string key, bool ascending, std::string_view selector = "compare:");
    static NSSortDescriptor sortDescriptorWithKeyAscending(std::string key, bool ascending) {
        return NSSortDescriptor(std::move(key), ascending);
    }
    static NSSortDescriptor sortDescriptorWithKeyAscendingSelector(std::string key, bool ascending,
                                                                   std::string_view selector) {
        return NSSortDescriptor(std::move(key), ascending, selector);
    }

    enum class Comparison { Compare, CaseInsensitive, Localized, LocalizedCaseInsensitive };

    const std::string& key() const { return key_; }
    bool ascending() const { return ascending_; }
    Comparison comparison() const { return comparison_; }
    std::string selector() const;

    NSSortDescriptor reversedSortDescriptor() const;

    // -1, 0 or 1 for two objects by this key alone (missing values first when ascending).
    int compareObjectToObject(const NSManagedObject& a, const NSManagedObject& b) const;

private:
    std::string key_;
    bool ascending_;
    Comparison comparison_ = Comparison::Compare;
};
