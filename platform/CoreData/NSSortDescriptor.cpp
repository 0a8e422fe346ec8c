/*
 * Sort descriptors that order managed objects by a single key path. The constructor maps a
 * selector name to a Comparison value, raising NSInvalidArgumentException for any other name, and
 * selector() maps that value back. compareObjectToObject splits the key on dots and resolves it
 * against the first object's entity. It reads one scalar from each object and orders them: nil
 * first, strings by the chosen ordering, everything else through compareValues. The result is
 * negated when descending.
 */
#include "CoreData/NSSortDescriptor.h"

#include "CoreData/NSFetchRequest.h"
#include "CoreData/NSManagedObject.h"
#include "CoreData/PredicateNode.h"
#include "CoreData/PredicateSQL.h"
#include "CoreData/StringMatching.h"
#include "Foundation/NSException.h"

NSSortDescriptor::NSSortDescriptor(std::string key, bool ascending, std::string_view selector)
    : key_(std::move(key)), ascending_(ascending) {
    if (selector == "compare:") comparison_ = Comparison::Compare;
    else if (selector == "caseInsensitiveCompare:") comparison_ = Comparison::CaseInsensitive;
    else if (selector == "localizedCompare:") comparison_ = Comparison::Localized;
    else if (selector == "localizedCaseInsensitiveCompare:") comparison_ = Comparison::LocalizedCaseInsensitive;
    else NSException::raise(std::string(NSInvalidArgumentException), "unsupported sort selector " + std::string(selector));
}

std::string NSSortDescriptor::selector() const {
    switch (comparison_) {
        case Comparison::Compare: return "compare:";
        case Comparison::CaseInsensitive: return "caseInsensitiveCompare:";
        case Comparison::Localized: return "localizedCompare:";
        case Comparison::LocalizedCaseInsensitive: return "localizedCaseInsensitiveCompare:";
    }
    // Reached only if comparison_ holds a value outside the four enumerators.
    return "compare:";
}

NSSortDescriptor NSSortDescriptor::reversedSortDescriptor() const {
    NSSortDescriptor reversed = *this;
    reversed.ascending_ = !ascending_;
    return reversed;
}

int NSSortDescriptor::compareObjectToObject(const NSManagedObject& a, const NSManagedObject& b) const {
    // Splits the key on dots, so "author.name" becomes {"author", "name"} and a key without dots
    // becomes a single component.
    std::vector<std::string> components;
    size_t start = 0;
    while (true) {
        size_t dot = key_.find('.', start);
        components.push_back(key_.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    // The path is resolved on every call against a's entity and then read from b as well, so both
    // objects are taken to share that entity.
    coredata::ResolvedPath path = coredata::resolveKeyPath(components, a.entity());
    Value x = coredata::scalarValue(a, path);
    Value y = coredata::scalarValue(b, path);
    int order;
    if (x.isNull() || y.isNull()) {
        // Missing values come first, as they do in the store's ordering.
        order = x.isNull() == y.isNull() ? 0 : (x.isNull() ? -1 : 1);
    } else if (x.isString() && y.isString()) {
        auto ordering = comparison_ == Comparison::CaseInsensitive            ? coredata::StringOrdering::CaseInsensitive
                        : comparison_ == Comparison::Localized                ? coredata::StringOrdering::Localized
                        : comparison_ == Comparison::LocalizedCaseInsensitive ? coredata::StringOrdering::LocalizedCaseInsensitive
                                                                              : coredata::StringOrdering::Binary;
        order = coredata::compareStrings(x.asString(), y.asString(), ordering);
    } else {
        // Values that cannot be ordered against each other, such as a string and a number, count
        // as a tie.
        order = coredata::compareValues(x, y).value_or(0);
    }
    // Negating for a descending order also moves nil values to the end.
    return ascending_ ? order : -order;
}

void NSFetchRequest::setEntity(const NSEntityDescription& entity) { entityName_ = entity.name(); }
