/*
 * Ties contexts to a single store: adding a store checks its type, then opens it through
 * coredata::SQLiteStore under the coordinator's mutex and keeps it as the only store. Removing the
 * store drops that reference. The model is finalized in the constructor, so relationships are
 * resolved before any store is opened against it. URIs made by NSManagedObjectID are parsed back
 * here, checked against the model's entities and, for permanent IDs, against the current store's
 * identifier.
 */
#include "CoreData/NSPersistentStoreCoordinator.h"

#include <charconv>

#include "CoreData/NSManagedObjectContext.h"
#include "CoreData/SQLiteStore.h"

NSPersistentStore::NSPersistentStore(std::string type, std::filesystem::path url,
                                     std::unique_ptr<coredata::SQLiteStore> store)
    : type_(std::move(type)), url_(std::move(url)), store_(std::move(store)) {}

NSPersistentStore::~NSPersistentStore() = default;

// Returns the store's identifier string. Permanent IDs made in managedObjectIDForURIRepresentation
// carry this same shared identifier object.
const std::string& NSPersistentStore::identifier() const { return *store_->identifier(); }

NSPersistentStoreCoordinator::NSPersistentStoreCoordinator(std::shared_ptr<NSManagedObjectModel> model)
    : model_(std::move(model)) {
    // Runs before any store can be added, so SQLiteStore::open always sees a frozen model with
    // resolved relationships.
    model_->finalizeModel();
}

std::shared_ptr<NSPersistentStore> NSPersistentStoreCoordinator::addPersistentStoreWithTypeConfigurationURLOptionsError(
    std::string_view type, std::string_view, const std::filesystem::path& url, const Value::Dictionary& options,
    NSError* error) {
    // Fills `error`, when the caller passed one, with a Cocoa-domain error carrying `description`,
    // and yields no store.
    auto fail = [&](long code, const std::string& description) -> std::shared_ptr<NSPersistentStore> {
        if (error)
            *error = NSError(std::string(NSCocoaErrorDomain), code,
                             {{std::string(NSLocalizedDescriptionKey), Value(description)}});
        return nullptr;
    };
    bool inMemory = type == NSInMemoryStoreType;
    // The type is checked before the lock is taken. The configuration argument is never read.
    if (!inMemory && type != NSSQLiteStoreType) return fail(NSPersistentStoreInvalidTypeError, "Unknown store type.");
    std::lock_guard lock(mutex_);
    // A second add fails rather than replacing the store that is already open.
    if (store_) return fail(NSPersistentStoreOpenError, "The coordinator already has a store.");
    auto sqlite = coredata::SQLiteStore::open(*model_, url.string(), inMemory, options, error);
    // On failure, open was handed the caller's error pointer, and this path writes nothing further
    // to it.
    if (!sqlite) return nullptr;
    store_ = std::make_shared<NSPersistentStore>(std::string(type), url, std::move(sqlite));
    return store_;
}

bool NSPersistentStoreCoordinator::removePersistentStoreError(const std::shared_ptr<NSPersistentStore>& store,
                                                              NSError* error) {
    std::lock_guard lock(mutex_);
    // Compares shared_ptr identity. A null store, a store from another coordinator, or one already
    // removed is refused.
    if (!store || store != store_) {
        if (error)
            *error = NSError(std::string(NSCocoaErrorDomain), NSCoreDataError,
                             {{std::string(NSLocalizedDescriptionKey), Value("The store is not part of this coordinator.")}});
        return false;
    }
    store_.reset();
    return true;
}

std::vector<std::shared_ptr<NSPersistentStore>> NSPersistentStoreCoordinator::persistentStores() const {
    std::lock_guard lock(mutex_);
    // Empty before a store is added or after it is removed; otherwise exactly one entry.
    if (!store_) return {};
    return {store_};
}

std::shared_ptr<NSPersistentStore> NSPersistentStoreCoordinator::store() const {
    std::lock_guard lock(mutex_);
    return store_;
}

std::optional<NSManagedObjectID> NSPersistentStoreCoordinator::managedObjectIDForURIRepresentation(
    std::string_view uri) const {
    constexpr std::string_view scheme = "x-objectstore://";
    if (uri.substr(0, scheme.size()) != scheme) return std::nullopt;
    std::string_view rest = uri.substr(scheme.size());
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view storeID = rest.substr(0, slash);
    rest = rest.substr(slash + 1);
    slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view entityName = rest.substr(0, slash);
    std::string_view keyText = rest.substr(slash + 1);
    // Needs the 'p' or 't' letter plus at least one more character.
    if (keyText.size() < 2 || (keyText[0] != 'p' && keyText[0] != 't')) return std::nullopt;
    bool temporary = keyText[0] == 't';
    int64_t key = 0;
    auto [end, ec] = std::from_chars(keyText.data() + 1, keyText.data() + keyText.size(), key);
    // The digits must run to the end and give a positive key. "p7x" stops at 'x', and "p0" is
    // rejected, matching keys that start at 1.
    if (ec != std::errc() || end != keyText.data() + keyText.size() || key <= 0) return std::nullopt;
    const NSEntityDescription* entity = model_->entityNamed(entityName);
    if (!entity) return std::nullopt;
    if (temporary) {
        // A temporary URI must have an empty store part, as URIRepresentation writes it.
        if (!storeID.empty()) return std::nullopt;
        return NSManagedObjectID(entity, key, true, nullptr);
    }
    auto current = store();
    // A permanent ID from another store file, or one parsed while no store is added, gives no
    // value.
    if (!current || storeID != current->identifier()) return std::nullopt;
    // The new ID holds the store's own identifier object rather than one built from the parsed
    // text.
    return NSManagedObjectID(entity, key, false, current->sqliteStore().identifier());
}
