#pragma once
// What to fetch: an entity, an optional predicate, a sort order, and a window (offset, limit).
// With a batch size the fetch reads only the rows' keys and hands out faults; the first use of one
// loads its whole batch (that many neighbours in the result) in one query. A fetch that must merge
// the context's unsaved changes of the entity loads its rows at once. The sub-entity and fault flags
// are accepted for the platform's sake: entities have no sub-entities.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "CoreData/NSPredicate.h"
#include "CoreData/NSSortDescriptor.h"

class NSEntityDescription;

class NSFetchRequest {
public:
    NSFetchRequest() = default;
    explicit NSFetchRequest(std::string entityName) : entityName_(std::move(entityName)) {}
    static NSFetchRequest fetchRequestWithEntityName(std::string entityName) {
        return NSFetchRequest(std::move(entityName));
    }

    const std::string& entityName() const { return entityName_; }
    void setEntityName(std::string name) { entityName_ = std::move(name); }
    void setEntity(const NSEntityDescription& entity);

    const std::optional<NSPredicate>& predicate() const { return predicate_; }
    void setPredicate(std::optional<NSPredicate> predicate) { predicate_ = std::move(predicate); }

    const std::vector<NSSortDescriptor>& sortDescriptors() const { return sortDescriptors_; }
    void setSortDescriptors(std::vector<NSSortDescriptor> descriptors) { sortDescriptors_ = std::move(descriptors); }

    // 0: no limit.
    size_t fetchLimit() const { return fetchLimit_; }
    void setFetchLimit(size_t limit) { fetchLimit_ = limit; }
    size_t fetchOffset() const { return fetchOffset_; }
    void setFetchOffset(size_t offset) { fetchOffset_ = offset; }

    size_t fetchBatchSize() const { return fetchBatchSize_; }
    void setFetchBatchSize(size_t size) { fetchBatchSize_ = size; }
    bool includesSubentities() const { return includesSubentities_; }
    void setIncludesSubentities(bool value) { includesSubentities_ = value; }
    bool returnsObjectsAsFaults() const { return returnsObjectsAsFaults_; }
    void setReturnsObjectsAsFaults(bool value) { returnsObjectsAsFaults_ = value; }

    // When false, a fetch answers from the store alone, ignoring the context's unsaved changes.
    bool includesPendingChanges() const { return includesPendingChanges_; }
    void setIncludesPendingChanges(bool value) { includesPendingChanges_ = value; }

private:
    std::string entityName_;
    std::optional<NSPredicate> predicate_;
    std::vector<NSSortDescriptor> sortDescriptors_;
    size_t fetchLimit_ = 0;
    size_t fetchOffset_ = 0;
    size_t fetchBatchSize_ = 0;
    bool includesSubentities_ = true;
    bool returnsObjectsAsFaults_ = true;
    bool includesPendingChanges_ = true;
};
