/*
 * Holds a model's entities and lets callers add entities and set the version until finalizeModel
 * runs. finalizeModel resolves each relationship's destination entity and its inverse, then
 * freezes the model, after which addEntity and setVersion raise. Lookups by name walk the entity
 * list in the order the entities were added.
 */
#include "CoreData/NSManagedObjectModel.h"

#include "Foundation/NSException.h"

NSEntityDescription& NSManagedObjectModel::addEntity(const std::string& name) {
    std::lock_guard lock(mutex_);
    if (finalized_)
        NSException::raise(std::string(NSInternalInconsistencyException), "cannot add " + name + ": the model is in use");
    // Duplicate names are refused here, so the first match entityNamed finds is the only match.
    if (entityNamed(name))
        NSException::raise(std::string(NSInvalidArgumentException), "the model already has an entity " + name);
    // Each entity lives in its own unique_ptr. References returned here, and pointers from
    // entityNamed, therefore stay valid when the vector grows.
    entities_.push_back(std::make_unique<NSEntityDescription>(name, this));
    return *entities_.back();
}

// Linear search; returns nullptr when no entity has the name.
const NSEntityDescription* NSManagedObjectModel::entityNamed(std::string_view name) const {
    for (const auto& e : entities_)
        if (e->name() == name) return e.get();
    return nullptr;
}

std::vector<const NSEntityDescription*> NSManagedObjectModel::entities() const {
    std::vector<const NSEntityDescription*> out;
    for (const auto& e : entities_) out.push_back(e.get());
    return out;
}

void NSManagedObjectModel::setVersion(int64_t version) {
    std::lock_guard lock(mutex_);
    if (finalized_) NSException::raise(std::string(NSInternalInconsistencyException), "the model is in use");
    version_ = version;
}

void NSManagedObjectModel::finalizeModel() {
    std::lock_guard lock(mutex_);
    // A second call returns at once, so the resolution below runs once per model.
    if (finalized_) return;
    auto fault = [](const std::string& reason) { NSException::raise(std::string(NSInvalidArgumentException), reason); };
    for (const auto& entity : entities_) {
        for (const auto& relationship : entity->relationships()) {
            std::string where = entity->name() + "." + relationship->name();
            const NSEntityDescription* destination = entityNamed(relationship->destinationEntityName());
            if (!destination) fault(where + " leads to the unknown entity " + relationship->destinationEntityName());
            relationship->destination_ = destination;
            // A relationship with an empty inverse name gets only its destination resolved.
            if (relationship->inverseName().empty()) continue;
            const NSRelationshipDescription* inverse = destination->relationshipNamed(relationship->inverseName());
            if (!inverse) fault(where + " names the unknown inverse " + relationship->inverseName());
            // The inverse must point back. If Document.pages leads to DocumentPage with inverse
            // "document", then DocumentPage.document must lead to Document and name "pages" as its
            // inverse.
            if (inverse->destinationEntityName() != entity->name() || inverse->inverseName() != relationship->name())
                fault(where + " and its inverse " + destination->name() + "." + inverse->name() + " do not match");
            relationship->inverse_ = inverse;
        }
    }
    // Set only after the loop has passed over every relationship of every entity.
    finalized_ = true;
}
