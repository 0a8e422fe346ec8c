#pragma once
// The results of one fetch request kept up to date as its context changes, split into sections by
// an optional key path, and reported to a delegate in batches:
//
//     auto controller = NSFetchedResultsController::create(request, context, "status");
//     controller->setDelegate(listScreen);
//     controller->performFetch(&error);
//
// The controller follows its context's NSManagedObjectContextObjectsDidChangeNotification: a save
// or a processing of pending changes in the context, and a merge of another context's save into
// it. Each batch reaches the delegate as
//   controllerWillChangeContent,
//   section deletions (old indexes), section insertions (new indexes),
//   object deletions (old index paths), insertions (new index paths), moves (old and new), updates
//   (old index path; the new one alongside),
//   controllerDidChangeContent,
// and the controller's own state (fetchedObjects, sections) is already the new one during the
// calls. An object whose sort keys or section changed is reported as a move, even when its index
// path stays the same; one whose other values changed, as an update.
//
// Sections appear in the order of their first object; sort by the section key first for the usual
// grouping. A nil section value makes the section "".

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "CoreData/NSFetchRequest.h"
#include "CoreData/NSIndexPath.h"
#include "CoreData/NSManagedObjectContext.h"
#include "CoreData/PredicateNode.h"
#include "Foundation/NSError.h"
#include "Foundation/NSNotification.h"

class NSFetchedResultsController;

enum NSFetchedResultsChangeType {
    NSFetchedResultsChangeInsert = 1,
    NSFetchedResultsChangeDelete = 2,
    NSFetchedResultsChangeMove = 3,
    NSFetchedResultsChangeUpdate = 4,
};

struct NSFetchedResultsSectionInfo {
    std::string name;
    std::string indexTitle;
    NSManagedObjectSet objects;
    size_t numberOfObjects() const { return objects.size(); }
};

class NSFetchedResultsControllerDelegate {
public:
    virtual ~NSFetchedResultsControllerDelegate() = default;
    virtual void controllerWillChangeContent(NSFetchedResultsController&) {}
    virtual void controllerDidChangeSectionAtIndexForChangeType(NSFetchedResultsController&,
                                                                const NSFetchedResultsSectionInfo&, size_t,
                                                                NSFetchedResultsChangeType) {}
    // indexPath: where the object was (delete, move, update); newIndexPath: where it is now
    // (insert, move, update).
    virtual void controllerDidChangeObjectAtIndexPathForChangeTypeNewIndexPath(
        NSFetchedResultsController&, const std::shared_ptr<NSManagedObject>&, std::optional<NSIndexPath>,
        NSFetchedResultsChangeType, std::optional<NSIndexPath>) {}
    virtual void controllerDidChangeContent(NSFetchedResultsController&) {}
};

class NSFetchedResultsController : public std::enable_shared_from_this<NSFetchedResultsController> {
public:
    // initWithFetchRequest:managedObjectContext:sectionNameKeyPath:cacheName: (the cache name is
    // kept, no cache is written).
    static std::shared_ptr<NSFetchedResultsController> create(NSFetchRequest fetchRequest,
                                                              std::shared_ptr<NSManagedObjectContext> context,
                                                              std::optional<std::string> sectionNameKeyPath = std::nullopt,
                                                              std::optional<std::string> cacheName = std::nullopt);
    ~NSFetchedResultsController();
    NSFetchedResultsController(const NSFetchedResultsController&) = delete;
    NSFetchedResultsController& operator=(const NSFetchedResultsController&) = delete;

    const NSFetchRequest& fetchRequest() const { return request_; }
    const std::shared_ptr<NSManagedObjectContext>& managedObjectContext() const { return context_; }
    const std::optional<std::string>& sectionNameKeyPath() const { return sectionNameKeyPath_; }
    const std::optional<std::string>& cacheName() const { return cacheName_; }
    static void deleteCacheWithName(const std::optional<std::string>&) {}

    void setDelegate(std::weak_ptr<NSFetchedResultsControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<NSFetchedResultsControllerDelegate> delegate() const { return delegate_.lock(); }

    bool performFetch(NSError* error = nullptr);

    const NSManagedObjectSet& fetchedObjects() const { return objects_; }
    const std::vector<NSFetchedResultsSectionInfo>& sections() const { return sections_; }
    // Raises NSRangeException outside the sections.
    std::shared_ptr<NSManagedObject> objectAtIndexPath(const NSIndexPath& indexPath) const;
    std::optional<NSIndexPath> indexPathForObject(const std::shared_ptr<NSManagedObject>& object) const;

    explicit NSFetchedResultsController(NSFetchRequest fetchRequest, std::shared_ptr<NSManagedObjectContext> context,
                                        std::optional<std::string> sectionNameKeyPath,
                                        std::optional<std::string> cacheName);

private:
    struct Keys {
        std::vector<Value> sortValues;
        std::string section;
    };

    void contextObjectsDidChange(const NSNotification& notification);
    Keys keysOf(const NSManagedObject& object) const;
    Keys keysAt(size_t index) const;
    // The sort values of object a and of object b, sortPaths_.size() each.
    bool precedes(const NSManagedObject& a, const Value* ka, const NSManagedObject& b, const Value* kb) const;
    bool prefetchable(std::vector<const NSAttributeDescription*>& attributes) const;
    void takeKeys(const NSManagedObjectSet& objects, std::vector<Value>&& prefetched);
    const std::string& sectionNameAt(size_t index) const;
    void rebuildSections();
    const std::unordered_map<const NSManagedObject*, NSIndexPath>& indexPaths() const;

    NSFetchRequest request_;
    std::vector<coredata::ResolvedPath> sortPaths_;
    std::optional<coredata::ResolvedPath> sectionPath_;
    std::shared_ptr<NSManagedObjectContext> context_;
    std::optional<std::string> sectionNameKeyPath_;
    std::optional<std::string> cacheName_;
    std::weak_ptr<NSFetchedResultsControllerDelegate> delegate_;
    bool fetched_ = false;
    NSManagedObjectSet objects_;
    // Alongside objects_, flat so that a long list costs no allocation per object: the sort values
    // (sortPaths_.size() per object) and, with a section key path, the section names.
    std::vector<Value> sortValues_;
    std::vector<std::string> sectionNames_;
    std::vector<NSFetchedResultsSectionInfo> sections_;
    mutable std::unordered_map<const NSManagedObject*, NSIndexPath> indexPaths_;
    mutable bool indexPathsBuilt_ = false;
};
