#pragma once
// New document names: the current date and time, or, with smart names on, the user's chosen
// components; made unique among the documents of a context by a " 1", " 2" … suffix.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreData/NSManagedObjectContext.h"
#include "store/FVDocumentNameComponent.h"

class FVDocumentNameGenerator {
public:
    using Components = std::vector<std::shared_ptr<FVDocumentNameComponent>>;

    // The stored components; no value when none are stored or the archive cannot be read (logged).
    std::optional<Components> loadComponents() const;
    void storeComponents(const Components& components) const;
    bool isSmartDocumentNameEnabled() const;
    // Switching off also forgets the stored components.
    void setSmartDocumentNameEnabled(bool enabled) const;

    std::string nameFromComponents() const;
    // Now as "yyyy-MM-dd HH:mm".
    std::string nameFromDate() const;
    std::string dedupName(const std::string& name, const std::shared_ptr<NSManagedObjectContext>& context) const;
    std::string generateNewNameInManagedObjectContext(const std::shared_ptr<NSManagedObjectContext>& context) const;
    std::string generateNewNameNoDedup() const;

    // The archive's bytes and back (the keyed archive kept in the settings).
    static NSData archiveComponents(const Components& components);
    static std::optional<Components> unarchiveComponents(const NSData& data, NSError* error = nullptr);
};
