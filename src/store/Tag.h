/*
 * A managed object of entity "Tag" whose name and update date are read and written by key through
 * its FVManagedObjectClass base. Its documents are read as a list and are linked or unlinked one
 * at a time or several at once. Two static calls make a named tag in a given context and list
 * every stored tag.
 */
#pragma once
// A named label on documents.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSDate.h"
#include "store/FVManagedObject.h"

class Document;

class Tag : public FVManagedObjectClass<Tag> {
public:
    static constexpr std::string_view entityName() { return "Tag"; }

    std::string name() const { return stringForKey("name"); }
    void setName(const std::string& name) { setValueForKey(name, "name"); }
    std::optional<NSDate> updatedAt() const { return dateForKey("updatedAt"); }
    void setUpdatedAt(NSDate date) { setValueForKey(date, "updatedAt"); }
    std::vector<std::shared_ptr<Document>> documents() const;

    void addDocumentsObject(const std::shared_ptr<Document>& document);
    void removeDocumentsObject(const std::shared_ptr<Document>& document);
    void addDocuments(const std::vector<std::shared_ptr<Document>>& documents);
    void removeDocuments(const std::vector<std::shared_ptr<Document>>& documents);

    // Inserts the tag into the given context and sets its name; nothing here saves the context.
    static std::shared_ptr<Tag> createTagWithNameInManagedObjectContext(const std::string& name,
                                                                        const std::shared_ptr<NSManagedObjectContext>& context);
    // Every tag of the main context by name; no value (logged) when the fetch fails.
    static std::optional<std::vector<std::shared_ptr<Tag>>> registeredTags();
};
