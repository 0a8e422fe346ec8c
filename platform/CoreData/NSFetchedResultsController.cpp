/*
 * Keeps a fetch's results split into named sections and turns the context's change notifications
 * into a delegate's list of section and row changes. performFetch resolves the sort and section
 * key paths against the entity and fetches the objects. It caches each object's sort values in one
 * flat array, width values per object, and its section name in a parallel array. rebuildSections
 * groups objects by name, and index paths are derived only when asked for. On each change
 * notification from its context, the changed objects are taken out and put back by binary search
 * over the cached keys, the sections are rebuilt, and the differences are reported between
 * controllerWillChangeContent and controllerDidChangeContent. Notifications are ignored until a
 * fetch has succeeded.
 */
#include "CoreData/NSFetchedResultsController.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <unordered_set>

#include "CoreData/NSPersistentStoreCoordinator.h"
#include "CoreData/PredicateNode.h"
#include "CoreData/PredicateSQL.h"
#include "CoreData/StringMatching.h"
#include "Foundation/NSException.h"
#include "Foundation/NSNotificationCenter.h"

namespace {

// Compare, and any value not listed, falls to binary ordering.
coredata::StringOrdering orderingOf(NSSortDescriptor::Comparison comparison) {
    switch (comparison) {
        case NSSortDescriptor::Comparison::CaseInsensitive: return coredata::StringOrdering::CaseInsensitive;
        case NSSortDescriptor::Comparison::Localized: return coredata::StringOrdering::Localized;
        case NSSortDescriptor::Comparison::LocalizedCaseInsensitive: return coredata::StringOrdering::LocalizedCaseInsensitive;
        case NSSortDescriptor::Comparison::Compare: break;
    }
    return coredata::StringOrdering::Binary;
}

}  // namespace

std::shared_ptr<NSFetchedResultsController> NSFetchedResultsController::create(
    NSFetchRequest fetchRequest, std::shared_ptr<NSManagedObjectContext> context,
    std::optional<std::string> sectionNameKeyPath, std::optional<std::string> cacheName) {
    // Objects must be made through create, since only it registers the observer. The block holds a
    // weak pointer, so the notification center never keeps the controller alive. Passing
    // context_.get() as the object limits delivery to this context's notifications.
    auto controller = std::make_shared<NSFetchedResultsController>(std::move(fetchRequest), std::move(context),
                                                                   std::move(sectionNameKeyPath), std::move(cacheName));
    std::weak_ptr<NSFetchedResultsController> weak = controller;
    NSNotificationCenter::defaultCenter().addObserverSelectorNameObject(
        controller,
        [weak](const NSNotification& notification) {
            if (auto self = weak.lock()) self->contextObjectsDidChange(notification);
        },
        std::string(NSManagedObjectContextObjectsDidChangeNotification), controller->context_.get());
    return controller;
}

NSFetchedResultsController::NSFetchedResultsController(NSFetchRequest fetchRequest,
                                                       std::shared_ptr<NSManagedObjectContext> context,
                                                       std::optional<std::string> sectionNameKeyPath,
                                                       std::optional<std::string> cacheName)
    : request_(std::move(fetchRequest)),
      context_(std::move(context)),
      sectionNameKeyPath_(std::move(sectionNameKeyPath)),
      cacheName_(std::move(cacheName)) {}

// Drops every registration made with this controller as the observer.
NSFetchedResultsController::~NSFetchedResultsController() { NSNotificationCenter::defaultCenter().removeObserver(this); }

bool NSFetchedResultsController::performFetch(NSError* error) {
    auto coordinator = context_->persistentStoreCoordinator();
    const NSEntityDescription* entity = coordinator ? coordinator->managedObjectModel()->entityNamed(request_.entityName()) : nullptr;
    if (!entity) {
        context_->executeFetchRequestError(request_, error);  // fails, and says why
        return false;
    }
    // The key paths are resolved again at each fetch, from the request's current sort descriptors
    // and the section key path.
    sortPaths_.clear();
    for (const auto& descriptor : request_.sortDescriptors())
        sortPaths_.push_back(coredata::resolveKeyPath(coredata::splitKeyPath(descriptor.key()), *entity));
    sectionPath_.reset();
    if (sectionNameKeyPath_) sectionPath_ = coredata::resolveKeyPath(coredata::splitKeyPath(*sectionNameKeyPath_), *entity);
    // Every object's keys are needed at once; read with the fetch, they leave its faults unloaded.
    NSManagedObjectContext::Prefetch prefetch;
    // Prefetching is used only when every key is a plain stored attribute. Its values then come as
    // one row per object: the sort values, then the section value.
    bool prefetching = prefetchable(prefetch.attributes);
    auto objects = context_->fetchObjects(request_, false, nullptr, error, prefetching ? &prefetch : nullptr);
    if (!objects) return false;
    objects_ = std::move(*objects);
    // takeKeys checks the prefetched size itself and falls back to reading the objects when it
    // does not match.
    takeKeys(objects_, std::move(prefetch.values));
    rebuildSections();
    // Set only after success: change notifications before it are ignored.
    fetched_ = true;
    return true;
}

// A plain path has no relationship hops and ends at a stored attribute. The attributes are listed
// sort paths first, then the section path, which matches the row layout takeKeys reads. On false
// the list may be partly filled, and the caller does not use it.
bool NSFetchedResultsController::prefetchable(std::vector<const NSAttributeDescription*>& attributes) const {
    auto plain = [](const coredata::ResolvedPath& path) {
        return path.hops.empty() && path.attribute && !path.attribute->isTransient();
    };
    attributes.clear();
    for (const auto& path : sortPaths_) {
        if (!plain(path)) return false;
        attributes.push_back(path.attribute);
    }
    if (sectionPath_) {
        if (!plain(*sectionPath_)) return false;
        attributes.push_back(sectionPath_->attribute);
    }
    return true;
}

namespace {

std::string sectionNameOf(const Value& value) {
    // A null value and an empty string both land in the section named "". A non-string, such as a
    // number, is grouped by its description.
    return value.isNull() ? std::string() : value.isString() ? value.asString() : value.description();
}

}  // namespace

void NSFetchedResultsController::takeKeys(const NSManagedObjectSet& objects, std::vector<Value>&& prefetched) {
    // With two sort descriptors and a section path, width is 2 and stride 3. Four objects then
    // need 12 prefetched values, and object 1's row starts at 3, with its section value at 5.
    const size_t width = sortPaths_.size();
    const size_t stride = width + (sectionPath_ ? 1 : 0);
    sortValues_.clear();
    sectionNames_.clear();
    // A size mismatch, including an empty prefetch, means the values were not read with the fetch.
    // With no objects and no values the sizes match, and nothing is added.
    if (prefetched.size() != objects.size() * stride) {
        // Not read with the fetch: taken from the objects.
        sortValues_.reserve(objects.size() * width);
        if (sectionPath_) sectionNames_.reserve(objects.size());
        for (const auto& o : objects) {
            Keys keys = keysOf(*o);
            std::move(keys.sortValues.begin(), keys.sortValues.end(), std::back_inserter(sortValues_));
            if (sectionPath_) sectionNames_.push_back(std::move(keys.section));
        }
        return;
    }
    if (!sectionPath_) {
        // Without a section path the stride equals the width, so the prefetched rows already have
        // the cached layout.
        sortValues_ = std::move(prefetched);
        return;
    }
    sortValues_.reserve(objects.size() * width);
    sectionNames_.reserve(objects.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        auto row = prefetched.begin() + static_cast<long>(i * stride);
        std::move(row, row + static_cast<long>(width), std::back_inserter(sortValues_));
        sectionNames_.push_back(sectionNameOf(row[static_cast<long>(width)]));
    }
}

// keysOf reads the object's current values. keysAt below reads the values cached when the object
// was last placed.
NSFetchedResultsController::Keys NSFetchedResultsController::keysOf(const NSManagedObject& object) const {
    Keys keys;
    keys.sortValues.reserve(sortPaths_.size());
    for (const auto& path : sortPaths_) keys.sortValues.push_back(coredata::scalarValue(object, path));
    if (sectionPath_) keys.section = sectionNameOf(coredata::scalarValue(object, *sectionPath_));
    return keys;
}

NSFetchedResultsController::Keys NSFetchedResultsController::keysAt(size_t index) const {
    const size_t width = sortPaths_.size();
    Keys keys;
    // The cached row starts at index * width. With no sort descriptors the width is 0 and the sort
    // values stay empty.
    auto first = sortValues_.begin() + static_cast<long>(index * width);
    keys.sortValues.assign(first, first + static_cast<long>(width));
    keys.section = sectionNameAt(index);
    return keys;
}

const std::string& NSFetchedResultsController::sectionNameAt(size_t index) const {
    // A static empty string, so the returned reference stays valid when there is no section path.
    static const std::string kNone;
    return sectionPath_ ? sectionNames_[index] : kNone;
}

// ka and kb each point at width cached values. A null sorts before any value in ascending order
// and after it in descending order. Two strings use the descriptor's comparison, and a pair
// compareValues cannot order counts as a tie.
bool NSFetchedResultsController::precedes(const NSManagedObject& a, const Value* ka, const NSManagedObject& b,
                                          const Value* kb) const {
    const auto& descriptors = request_.sortDescriptors();
    for (size_t i = 0; i < descriptors.size(); ++i) {
        const Value& x = ka[i];
        const Value& y = kb[i];
        int order;
        if (x.isNull() || y.isNull()) order = x.isNull() == y.isNull() ? 0 : (x.isNull() ? -1 : 1);
        else if (x.isString() && y.isString())
            order = coredata::compareStrings(x.asString(), y.asString(), orderingOf(descriptors[i].comparison()));
        else order = coredata::compareValues(x, y).value_or(0);
        if (!descriptors[i].ascending()) order = -order;
        if (order != 0) return order < 0;
    }
    // The final tie-break by objectID, whatever each descriptor's direction, makes the order
    // strict; the binary search in contextObjectsDidChange relies on it.
    return a.objectID() < b.objectID();
}

// Sections appear in the order their names first occur in objects_. An object whose name matches
// an earlier, non-adjacent section joins it: names A, A, B, A give A with 3 objects and B with 1.
void NSFetchedResultsController::rebuildSections() {
    sections_.clear();
    indexPaths_.clear();
    indexPathsBuilt_ = false;
    std::unordered_map<std::string, size_t> sectionIndex;
    // Neighbours mostly share their section (always, without a section key path): the previous
    // one is tried before the table.
    size_t current = SIZE_MAX;
    for (size_t i = 0; i < objects_.size(); ++i) {
        const std::string& name = sectionNameAt(i);
        if (current == SIZE_MAX || sections_[current].name != name) {
            auto it = sectionIndex.find(name);
            if (it == sectionIndex.end()) {
                it = sectionIndex.emplace(name, sections_.size()).first;
                NSFetchedResultsSectionInfo info;
                info.name = name;
                // The index title is the name's first byte, and empty for the unnamed section.
                info.indexTitle = name.empty() ? std::string() : name.substr(0, 1);
                sections_.push_back(std::move(info));
                // The first section reserves room for every object, since without a section key
                // path it takes them all.
                if (sectionIndex.size() == 1) sections_.back().objects.reserve(objects_.size());
            }
            current = it->second;
        }
        sections_[current].objects.push_back(objects_[i]);
    }
}

const std::unordered_map<const NSManagedObject*, NSIndexPath>& NSFetchedResultsController::indexPaths() const {
    // Built when first asked for rather than at every fetch: a list shown on screen asks for few.
    if (!indexPathsBuilt_) {
        indexPaths_.reserve(objects_.size());
        for (size_t s = 0; s < sections_.size(); ++s)
            for (size_t r = 0; r < sections_[s].objects.size(); ++r)
                indexPaths_[sections_[s].objects[r].get()] =
                    NSIndexPath::indexPathForRowInSection(static_cast<long>(r), static_cast<long>(s));
        indexPathsBuilt_ = true;
    }
    return indexPaths_;
}

std::shared_ptr<NSManagedObject> NSFetchedResultsController::objectAtIndexPath(const NSIndexPath& indexPath) const {
    // Negative or out-of-range sections and rows raise NSRangeException rather than reading past
    // the end.
    if (indexPath.section() < 0 || indexPath.row() < 0 || static_cast<size_t>(indexPath.section()) >= sections_.size() ||
        static_cast<size_t>(indexPath.row()) >= sections_[static_cast<size_t>(indexPath.section())].objects.size())
        NSException::raise(std::string(NSRangeException), "no object at index path " + indexPath.description());
    return sections_[static_cast<size_t>(indexPath.section())].objects[static_cast<size_t>(indexPath.row())];
}

std::optional<NSIndexPath> NSFetchedResultsController::indexPathForObject(const std::shared_ptr<NSManagedObject>& object) const {
    const auto& paths = indexPaths();
    auto it = paths.find(object.get());
    // An object not in the results, or a null one, gives no path.
    if (it == paths.end()) return std::nullopt;
    return it->second;
}

void NSFetchedResultsController::contextObjectsDidChange(const NSNotification& notification) {
    if (!fetched_) return;
    const NSEntityDescription* entity = context_->persistentStoreCoordinator()
                                            ? context_->persistentStoreCoordinator()->managedObjectModel()->entityNamed(request_.entityName())
                                            : nullptr;
    if (!entity) return;

    // Every object the notification names, once, with whether it is gone.
    std::vector<std::shared_ptr<NSManagedObject>> changed;
    std::unordered_set<const NSManagedObject*> seen, gone;
    // Only objects of this entity count. Deletions are taken first, so an object also listed as
    // updated is still marked gone. seen keeps only the first listing of each object.
    auto take = [&](std::string_view key, bool removal) {
        if (auto list = notification.userInfoValue<NSManagedObjectSet>(std::string(key)))
            for (const auto& o : *list) {
                if (!o || &o->entity() != entity) continue;
                if (removal) gone.insert(o.get());
                if (seen.insert(o.get()).second) changed.push_back(o);
            }
    };
    take(NSDeletedObjectsKey, true);
    take(NSInsertedObjectsKey, false);
    take(NSUpdatedObjectsKey, false);
    take(NSRefreshedObjectsKey, false);
    if (changed.empty()) return;

    std::optional<coredata::ResolvedNode> predicate;
    // The predicate is resolved against the entity again at each notification.
    if (request_.predicate()) predicate = coredata::resolvePredicate(*request_.predicate()->root(), *entity);

    // The old picture.
    std::unordered_map<const NSManagedObject*, NSIndexPath> oldPaths = indexPaths();
    std::vector<std::string> oldSectionNames;
    for (const auto& s : sections_) oldSectionNames.push_back(s.name);
    std::unordered_map<const NSManagedObject*, Keys> oldKeys;
    for (size_t i = 0; i < objects_.size(); ++i)
        if (seen.count(objects_[i].get())) oldKeys[objects_[i].get()] = keysAt(i);

    // The new list: the changed objects leave it and come back at their place when they still
    // belong; the others keep their relative order, since their keys did not change.
    const size_t width = sortPaths_.size();
    NSManagedObjectSet kept;
    std::vector<Value> keptValues;
    std::vector<std::string> keptSections;
    kept.reserve(objects_.size());
    keptValues.reserve(sortValues_.size());
    keptSections.reserve(sectionNames_.size());
    // Unchanged objects keep their cached keys and relative order. Their section names are moved
    // out, since sectionNames_ is replaced afterwards.
    for (size_t i = 0; i < objects_.size(); ++i)
        if (!seen.count(objects_[i].get())) {
            kept.push_back(objects_[i]);
            auto first = sortValues_.begin() + static_cast<long>(i * width);
            std::move(first, first + static_cast<long>(width), std::back_inserter(keptValues));
            if (sectionPath_) keptSections.push_back(std::move(sectionNames_[i]));
        }
    std::unordered_map<const NSManagedObject*, Keys> newKeys;
    std::vector<std::shared_ptr<NSManagedObject>> entering;
    for (const auto& o : changed) {
        // An object belongs when the notification did not list it as deleted, it is not marked
        // deleted, it is still in this context, and it matches the predicate.
        bool belongs = !gone.count(o.get()) && !o->isDeleted() && o->managedObjectContext() == context_ &&
                       (!predicate || coredata::evaluateResolved(*predicate, *o));
        if (!belongs) continue;
        newKeys[o.get()] = keysOf(*o);
        entering.push_back(o);
    }
    // The search finds the first kept object the newcomer precedes. For cached keys [1, 3, 5] and
    // new key 4, middle 1 gives low 2 and middle 2 gives high 2, so the object goes in at 2. Its
    // values go in at low * width to keep the flat layout aligned.
    for (const auto& o : entering) {
        const Keys& k = newKeys[o.get()];
        size_t low = 0, high = kept.size();
        while (low < high) {
            size_t middle = low + (high - low) / 2;
            if (precedes(*o, k.sortValues.data(), *kept[middle], keptValues.data() + middle * width)) high = middle;
            else low = middle + 1;
        }
        kept.insert(kept.begin() + static_cast<long>(low), o);
        keptValues.insert(keptValues.begin() + static_cast<long>(low * width), k.sortValues.begin(), k.sortValues.end());
        if (sectionPath_) keptSections.insert(keptSections.begin() + static_cast<long>(low), k.section);
    }
    objects_ = std::move(kept);
    sortValues_ = std::move(keptValues);
    sectionNames_ = std::move(keptSections);
    // sectionNames_ stays empty when there is no section path, which matches sectionNameAt.
    rebuildSections();
    const auto& newPaths = indexPaths();

    struct ObjectChange {
        std::shared_ptr<NSManagedObject> object;
        std::optional<NSIndexPath> from, to;
    };
    std::vector<ObjectChange> deletions, insertions, moves, updates;
    // An object absent both before and after, such as an insertion that fails the predicate, is
    // not reported. One present in both is a move when its section or sort values differ from the
    // cached ones, and an update otherwise. A move is reported even when its index path stays the
    // same.
    for (const auto& o : changed) {
        auto before = oldPaths.find(o.get());
        auto after = newPaths.find(o.get());
        bool wasThere = before != oldPaths.end(), isThere = after != newPaths.end();
        if (wasThere && !isThere) deletions.push_back({o, before->second, std::nullopt});
        else if (!wasThere && isThere) insertions.push_back({o, std::nullopt, after->second});
        else if (wasThere && isThere) {
            const Keys& previous = oldKeys[o.get()];
            const Keys& now = newKeys[o.get()];
            bool moved = previous.section != now.section || !(previous.sortValues == now.sortValues);
            (moved ? moves : updates).push_back({o, before->second, after->second});
        }
    }
    std::vector<std::pair<size_t, const NSFetchedResultsSectionInfo*>> sectionDeletions, sectionInsertions;
    std::vector<NSFetchedResultsSectionInfo> removedSections;
    // A removed section carries only its name, with no objects. removedSections keeps the old
    // sections' order.
    for (size_t i = 0; i < oldSectionNames.size(); ++i) {
        bool still = std::any_of(sections_.begin(), sections_.end(), [&](const auto& s) { return s.name == oldSectionNames[i]; });
        if (!still) {
            NSFetchedResultsSectionInfo info;
            info.name = oldSectionNames[i];
            removedSections.push_back(std::move(info));
        }
    }
    // Pairing each removed section with its old index in one pass works only because both lists
    // are in the old order. The pointers into removedSections stay valid, since that vector is not
    // modified afterwards.
    size_t removedIndex = 0;
    for (size_t i = 0; i < oldSectionNames.size(); ++i)
        if (removedIndex < removedSections.size() && removedSections[removedIndex].name == oldSectionNames[i])
            sectionDeletions.emplace_back(i, &removedSections[removedIndex++]);
    // A new section is one whose name was not among the old ones, reported at its new index.
    for (size_t i = 0; i < sections_.size(); ++i)
        if (std::find(oldSectionNames.begin(), oldSectionNames.end(), sections_[i].name) == oldSectionNames.end())
            sectionInsertions.emplace_back(i, &sections_[i]);
    if (deletions.empty() && insertions.empty() && moves.empty() && updates.empty() && sectionDeletions.empty() &&
        sectionInsertions.empty())
        return;

    auto delegate = delegate_.lock();
    // The results are already updated; without a delegate only the reporting is skipped.
    if (!delegate) return;
    // Deletions and updates are sorted by their old paths, insertions and moves by their new ones.
    auto byPath = [](const ObjectChange& a, const ObjectChange& b) { return (a.to ? *a.to : *a.from) < (b.to ? *b.to : *b.from); };
    std::sort(deletions.begin(), deletions.end(), [](const auto& a, const auto& b) { return *a.from < *b.from; });
    std::sort(insertions.begin(), insertions.end(), byPath);
    std::sort(moves.begin(), moves.end(), byPath);
    std::sort(updates.begin(), updates.end(), [](const auto& a, const auto& b) { return *a.from < *b.from; });

    // Holds the controller alive through the callbacks, even if the delegate drops its last
    // reference to it.
    auto self = shared_from_this();
    delegate->controllerWillChangeContent(*this);
    // The order is: section deletions, section insertions, then row deletions, insertions, moves
    // and updates. Updates pass both the old and the new path.
    for (const auto& [index, info] : sectionDeletions)
        delegate->controllerDidChangeSectionAtIndexForChangeType(*this, *info, index, NSFetchedResultsChangeDelete);
    for (const auto& [index, info] : sectionInsertions)
        delegate->controllerDidChangeSectionAtIndexForChangeType(*this, *info, index, NSFetchedResultsChangeInsert);
    for (const auto& c : deletions)
        delegate->controllerDidChangeObjectAtIndexPathForChangeTypeNewIndexPath(*this, c.object, c.from, NSFetchedResultsChangeDelete, std::nullopt);
    for (const auto& c : insertions)
        delegate->controllerDidChangeObjectAtIndexPathForChangeTypeNewIndexPath(*this, c.object, std::nullopt, NSFetchedResultsChangeInsert, c.to);
    for (const auto& c : moves)
        delegate->controllerDidChangeObjectAtIndexPathForChangeTypeNewIndexPath(*this, c.object, c.from, NSFetchedResultsChangeMove, c.to);
    for (const auto& c : updates)
        delegate->controllerDidChangeObjectAtIndexPathForChangeTypeNewIndexPath(*this, c.object, c.from, NSFetchedResultsChangeUpdate, c.to);
    delegate->controllerDidChangeContent(*this);
}
