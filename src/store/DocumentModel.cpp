/*
 * Builds the store's schema in code: five entities with their attributes, indexes, relationships
 * and delete rules, each tied to the class that represents its rows. A process-wide registry maps
 * entity names to callbacks that set an entity's class. makeManagedObjectModel consults that
 * registry only for the Export entity, after that entity's attributes are declared, so a
 * registration made before a model is built replaces the default class. Every call builds a new
 * model at kModelVersion.
 */
#include "store/DocumentModel.h"

#include <map>
#include <mutex>

#include "store/Document.h"
#include "store/DocumentPage.h"
#include "store/DocumentPageImage.h"
#include "store/FVManagedObject.h"
#include "store/Tag.h"

namespace DocumentModel {
namespace {

// Function-local statics are built on first use, so a registration made during the static
// initialization of another file still finds the mutex and map ready.
std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, std::function<void(NSEntityDescription&)>>& registry() {
    static std::map<std::string, std::function<void(NSEntityDescription&)>> classes;
    return classes;
}

// Runs the callback registered under the entity's name, if there is one; with none, the entity
// keeps the class it already has. The callback runs while the lock is held, so it must not call
// registerEntityClass, which takes the same non-recursive mutex.
void applyRegisteredClass(NSEntityDescription& entity) {
    std::lock_guard lock(registryMutex());
    auto it = registry().find(entity.name());
    if (it != registry().end()) it->second(entity);
}

}  // namespace

// A second registration under the same name replaces the first, and only models built afterwards
// see it.
void registerEntityClass(const std::string& entityName, std::function<void(NSEntityDescription&)> apply) {
    std::lock_guard lock(registryMutex());
    registry()[entityName] = std::move(apply);
}

// Deleting a Document cascades to its pages, and from each page to its image; tags and
// back-references are only nullified, so deleting a tag leaves its documents in place.
std::shared_ptr<NSManagedObjectModel> makeManagedObjectModel() {
    auto model = std::make_shared<NSManagedObjectModel>();
    model->setVersion(kModelVersion);

    // The lists sort by updatedAt, date and name, and search by name: those are indexed.
    model->addEntity("Document")
        .setManagedObjectClass<Document>()
        .addAttribute("uid", NSStringAttributeType, {.indexed = true})
        .addAttribute("name", NSStringAttributeType, {.indexed = true})
        .addAttribute("date", NSDateAttributeType, {.indexed = true})
        .addAttribute("updatedAt", NSDateAttributeType, {.indexed = true})
        .addAttribute("order", NSInteger64AttributeType, {.defaultValue = 0})
        .addAttribute("pageSize", NSStringAttributeType)
        .addAttribute("pageOrientation", NSStringAttributeType)
        .addToManyRelationship("pages", "DocumentPage", "document", NSCascadeDeleteRule)
        .addToManyRelationship("tags", "Tag", "documents", NSNullifyDeleteRule)
        // The document list's order, latest change first: the store reads the list in this
        // index's order instead of sorting every row of it.
        .addIndex({{"updatedAt", false}, {"date", false}});

    // directoryCache is transient: it holds the folder that DocumentPage::directory works out and
    // is never written to the store.
    model->addEntity("DocumentPage")
        .setManagedObjectClass<DocumentPage>()
        .addAttribute("uid", NSStringAttributeType)
        .addAttribute("date", NSDateAttributeType)
        .addAttribute("updatedAt", NSDateAttributeType)
        .addAttribute("order", NSInteger64AttributeType, {.defaultValue = 0})
        .addAttribute("directoryCache", NSStringAttributeType, {.transient = true})
        .addToOneRelationship("document", "Document", "pages", NSNullifyDeleteRule)
        .addToOneRelationship("image", "DocumentPageImage", "page", NSCascadeDeleteRule);

    model->addEntity("DocumentPageImage")
        .setManagedObjectClass<DocumentPageImage>()
        .addAttribute("uid", NSStringAttributeType)
        .addAttribute("updatedAt", NSDateAttributeType)
        .addAttribute("aspectRatio", NSDoubleAttributeType, {.defaultValue = 0.0})
        // Bumped by every assignment of new bytes, so that the object joins the next save even when
        // nothing stored changes; the bytes themselves live in the page-image file.
        .addAttribute("dataGeneration", NSInteger64AttributeType, {.transient = true, .defaultValue = 0})
        .addToOneRelationship("page", "DocumentPage", "image", NSNullifyDeleteRule);

    model->addEntity("Tag")
        .setManagedObjectClass<Tag>()
        .addAttribute("name", NSStringAttributeType, {.indexed = true})
        .addAttribute("updatedAt", NSDateAttributeType)
        .addToManyRelationship("documents", "Document", "tags", NSNullifyDeleteRule);

    // Kept as a reference so that the registry can act on this entity once all its attributes are
    // declared.
    auto& exportEntity = model->addEntity("Export");
    exportEntity.setManagedObjectClass<FVManagedObject>()
        .addAttribute("uid", NSStringAttributeType)
        .addAttribute("name", NSStringAttributeType)
        .addAttribute("dictionary", NSBinaryDataAttributeType)
        .addAttribute("progress", NSDoubleAttributeType, {.defaultValue = 0.0})
        .addAttribute("size", NSInteger64AttributeType, {.defaultValue = 0})
        .addAttribute("date", NSDoubleAttributeType, {.defaultValue = 0.0})
        .addAttribute("status", NSInteger16AttributeType, {.indexed = true, .defaultValue = 5})
        .addAttribute("title", NSStringAttributeType)
        .addAttribute("errorMessage", NSStringAttributeType)
        .addAttribute("errorType", NSInteger16AttributeType, {.defaultValue = 0});
    // Applied last, so a registered class replaces the FVManagedObject class set above.
    applyRegisteredClass(exportEntity);
    return model;
}

}  // namespace DocumentModel
