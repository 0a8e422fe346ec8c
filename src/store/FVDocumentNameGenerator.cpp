/*
 * Builds the names of new documents. With smart names on, the stored components' texts are joined;
 * when that gives empty text, the current date and time are used instead. With a context, " 1", "
 * 2" and so on are then added until no Document has the name. The components are kept in the
 * settings as JSON bytes: a dictionary holding "version" and a "components" list of each
 * component's archive.
 */
#include "store/FVDocumentNameGenerator.h"

#include "Foundation/NSDate.h"
#include "Foundation/NSDateFormatter.h"
#include "Foundation/NSJSONSerialization.h"
#include "Logging/Logging.h"
#include "store/Document.h"
#include "store/Settings.h"

namespace {
constexpr int64_t kArchiveVersion = 1;
}

NSData FVDocumentNameGenerator::archiveComponents(const Components& components) {
    Value::Array list;
    for (const auto& component : components)
        if (component) list.push_back(Value(component->archive()));
    // unarchiveComponents reads only the "components" list, so the "version" written here is not
    // checked on load.
    const Value archive(Value::Dictionary{{"version", Value(kArchiveVersion)}, {"components", Value(std::move(list))}});
    return NSDataFromString(NSJSONSerialization::dataWithJSONObject(archive));
}

std::optional<FVDocumentNameGenerator::Components> FVDocumentNameGenerator::unarchiveComponents(const NSData& data,
                                                                                                NSError* error) {
    // Reports a missing or malformed list as a corrupt file in the Cocoa domain, but only when the
    // caller passed somewhere to put the error.
    auto fail = [&](const std::string& reason) -> std::optional<Components> {
        if (error)
            *error = NSError::errorWithDescription(std::string(NSCocoaErrorDomain), NSFileReadCorruptFileError, reason);
        return std::nullopt;
    };
    NSError parseError;
    auto archive = NSJSONSerialization::JSONObjectWithData(NSStringFromData(data), &parseError);
    if (!archive) {
        // A JSON parse failure hands back the parser's own error rather than the corrupt-file one.
        if (error) *error = parseError;
        return std::nullopt;
    }
    const Value* list = archive->objectForKey("components");
    if (!list || !list->isArray()) return fail("The archive holds no list of components.");
    Components components;
    for (const auto& entry : list->asArray()) {
        // A kind this version does not know (a later version's, or a damaged entry) is left out
        // rather than costing the user every other component of the list.
        auto component = FVDocumentNameComponent::componentFromArchive(entry);
        if (!component) {
            FVLogWarn("Skipping a document name component of an unknown kind: {}", entry.description());
            continue;
        }
        components.push_back(component);
    }
    return components;
}

std::optional<FVDocumentNameGenerator::Components> FVDocumentNameGenerator::loadComponents() const {
    auto data = Settings::sharedSettings().encodedDocumentNameComponents();
    // Nothing stored gives no value rather than an empty list, so nothing is logged.
    if (!data) return std::nullopt;
    NSError error;
    auto components = unarchiveComponents(*data, &error);
    if (!components) FVLogError("Error while unarchiving the document name components: {}", error.description());
    return components;
}

void FVDocumentNameGenerator::storeComponents(const Components& components) const {
    Settings::sharedSettings().setEncodedDocumentNameComponents(archiveComponents(components));
}

bool FVDocumentNameGenerator::isSmartDocumentNameEnabled() const {
    return Settings::sharedSettings().smartDocumentNameEnabled();
}

void FVDocumentNameGenerator::setSmartDocumentNameEnabled(bool enabled) const {
    // Switching off erases the stored components too, so switching on again starts from none.
    if (!enabled) Settings::sharedSettings().setEncodedDocumentNameComponents(std::nullopt);
    Settings::sharedSettings().setSmartDocumentNameEnabled(enabled);
}

std::string FVDocumentNameGenerator::nameFromComponents() const {
    std::string name;
    // No value, an empty list and null entries all add nothing, which leaves the name empty and so
    // brings the date fallback into play.
    for (const auto& component : loadComponents().value_or(Components()))
        if (component) name += component->stringValue();
    return name;
}

std::string FVDocumentNameGenerator::nameFromDate() const {
    NSDateFormatter formatter;
    formatter.setDateFormat("yyyy-MM-dd HH:mm");
    return formatter.stringFromDate(NSDateHelpers::date());
}

std::string FVDocumentNameGenerator::dedupName(const std::string& name,
                                               const std::shared_ptr<NSManagedObjectContext>& context) const {
    std::string candidate = name;
    // The suffix is always added to the original name, never to the last candidate. For example,
    // if "Scan" and "Scan 1" both exist, the loop tries "Scan", then "Scan 1", then returns "Scan
    // 2".
    for (long counter = 1;; ++counter) {
        auto request = Document::fetchRequest();
        request.setPredicate(NSPredicate::predicateWithFormat("name = %@", {candidate}));
        const uint64_t count = context->countForFetchRequestError(request);
        // NSNotFound is taken as free, so the candidate is returned without any further check.
        if (count == 0 || count == NSNotFound) return candidate;
        candidate = name + " " + std::to_string(counter);
    }
}

std::string FVDocumentNameGenerator::generateNewNameInManagedObjectContext(
    const std::shared_ptr<NSManagedObjectContext>& context) const {
    std::string name;
    if (isSmartDocumentNameEnabled()) name = nameFromComponents();
    // An empty result, from missing components or components whose texts are all empty, falls back
    // to the date.
    if (name.empty()) name = nameFromDate();
    // A null context skips the uniqueness check; generateNewNameNoDedup relies on this.
    return context ? dedupName(name, context) : name;
}

std::string FVDocumentNameGenerator::generateNewNameNoDedup() const { return generateNewNameInManagedObjectContext(nullptr); }
