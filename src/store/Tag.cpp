/*
 * Tag's accessors for its "documents" relationship, each passing the document or documents with
 * the key to its managed-object base. A factory names a new tag in a given context, and a fetch
 * lists every tag of the shared manager's main context, sorted by name ascending.
 */
#include "store/Tag.h"

#include "Logging/Logging.h"
#include "store/Document.h"
#include "store/DocumentManager.h"

std::vector<std::shared_ptr<Document>> Tag::documents() const { return objectsForKey<Document>("documents"); }

void Tag::addDocumentsObject(const std::shared_ptr<Document>& document) { addObjectForKey(document, "documents"); }
void Tag::removeDocumentsObject(const std::shared_ptr<Document>& document) { removeObjectForKey(document, "documents"); }
void Tag::addDocuments(const std::vector<std::shared_ptr<Document>>& documents) {
    // The vector is passed as an iterator range, from which the base helper's own collection is
    // built.
    addObjectsForKey({documents.begin(), documents.end()}, "documents");
}
void Tag::removeDocuments(const std::vector<std::shared_ptr<Document>>& documents) {
    removeObjectsForKey({documents.begin(), documents.end()}, "documents");
}

std::shared_ptr<Tag> Tag::createTagWithNameInManagedObjectContext(const std::string& name,
                                                                  const std::shared_ptr<NSManagedObjectContext>& context) {
    auto tag = newInstanceInManagedObjectContext(context);
    tag->setName(name);
    return tag;
}

std::optional<std::vector<std::shared_ptr<Tag>>> Tag::registeredTags() {
    auto request = fetchRequest();
    request.setSortDescriptors({NSSortDescriptor("name", true)});
    NSError error;
    auto found = DocumentManager::sharedManager().managedObjectContext()->executeFetchRequestError(request, &error);
    // A fetch that gives no result is logged and answered with no value rather than an empty list,
    // so callers can tell a failed read from having no tags.
    if (!found) {
        FVLogError("Error while reading the tags");
        return std::nullopt;
    }
    std::vector<std::shared_ptr<Tag>> tags;
    for (const auto& object : *found)
        if (auto tag = std::dynamic_pointer_cast<Tag>(object)) tags.push_back(tag);
    return tags;
}
