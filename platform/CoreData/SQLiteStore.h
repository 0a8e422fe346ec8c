#pragma once
// The SQLite side of a persistent store (private to the object store): the schema that mirrors the
// model, its creation and upgrade, and the reads and the one-transaction writes that contexts ask
// for. One connection serves every context of the coordinator, one call at a time.
//
// Layout: a table per entity named as the entity, with Z_PK (row number, never reused), Z_OPT (the
// row's version, raised by every write, for conflict detection), a column per stored attribute and
// one per to-one relationship (the target's Z_PK). A to-many whose inverse is to-many lives in a
// join table Z_<Entity>_<relationship> (Z_SRC, Z_DST). Z_METADATA keeps the format, the model
// version and the store's identifier.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "CoreData/NSEntityDescription.h"
#include "CoreData/NSManagedObjectModel.h"
#include "Foundation/NSError.h"
#include "Foundation/Value.h"

namespace coredata {

class SQLiteDatabase;

struct StoreRow {
    int64_t key = 0;
    int64_t version = 0;
    std::vector<Value> values;   // per stored attribute, in NSEntityDescription::storedAttributes order
    std::vector<int64_t> toOne;  // per to-one relationship, in toOneRelationships order; 0 for none
};

struct SaveBatch {
    // A reference to a row: a permanent key, a temporary key of an object inserted by this batch,
    // or none (key 0).
    struct Ref {
        int64_t key = 0;
        bool temporary = false;
    };
    struct Insert {
        const NSEntityDescription* entity;
        int64_t temporaryKey;
        std::vector<Value> values;
        std::vector<Ref> toOne;
    };
    struct Update {
        const NSEntityDescription* entity;
        int64_t key;
        int64_t version;
        std::vector<Value> values;
        std::vector<Ref> toOne;
    };
    struct Delete {
        const NSEntityDescription* entity;
        int64_t key;
        int64_t version;  // 0: not known, not checked
    };
    struct JoinChange {
        const NSRelationshipDescription* relationship;  // the side that owns the join table
        Ref source, destination;
        bool insert;
    };
    std::vector<Insert> inserts;
    std::vector<Update> updates;
    std::vector<Delete> deletes;
    std::vector<JoinChange> joinChanges;
};

struct SaveResult {
    std::unordered_map<int64_t, int64_t> permanentKeys;  // temporary key → row key
};

// A save found rows changed or removed by another context since they were read.
class StoreConflict : public std::runtime_error {
public:
    struct Entry {
        const NSEntityDescription* entity;
        int64_t key;
    };
    explicit StoreConflict(std::vector<Entry> entries)
        : std::runtime_error("optimistic locking failure"), entries_(std::move(entries)) {}
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

class SQLiteStore {
public:
    // Opens (or creates) the store. A file that is not a database, is damaged, belongs to something
    // else or to an incompatible model gives no store and an error, and is left exactly as it was.
    static std::unique_ptr<SQLiteStore> open(const NSManagedObjectModel& model, const std::string& path, bool inMemory,
                                             const Value::Dictionary& options, NSError* error);
    ~SQLiteStore();

    const std::shared_ptr<const std::string>& identifier() const { return identifier_; }

    // Rows of an entity; `where` and `orderBy` are SQL over the alias t0 made from the model, with
    // their values in `parameters`.
    std::vector<StoreRow> fetchRows(const NSEntityDescription& entity, const std::string& where,
                                    const std::vector<Value>& parameters, const std::string& orderBy, size_t limit,
                                    size_t offset);
    // Only the row keys and the given attributes' values of the same rows, in the same order: what
    // a fetch that hands out faults needs. An index over the sort columns answers it alone.
    struct KeyRows {
        std::vector<int64_t> keys;
        std::vector<Value> values;  // attributes.size() per row
    };
    KeyRows fetchKeys(const NSEntityDescription& entity, const std::vector<const NSAttributeDescription*>& attributes,
                      const std::string& where, const std::vector<Value>& parameters, const std::string& orderBy,
                      size_t limit, size_t offset);
    uint64_t count(const NSEntityDescription& entity, const std::string& where, const std::vector<Value>& parameters);
    std::optional<StoreRow> row(const NSEntityDescription& entity, int64_t key);
    // The rows of those keys that still exist, in no particular order.
    std::vector<StoreRow> rows(const NSEntityDescription& entity, const std::vector<int64_t>& keys);
    // Keys of the objects a to-many relationship of row `key` holds.
    std::vector<int64_t> relatedKeys(const NSRelationshipDescription& relationship, int64_t key);

    // One transaction, on the disk when this returns; throws StoreConflict or SQLiteError, after
    // which the store is unchanged.
    SaveResult save(const SaveBatch& batch);

    static void bindValue(class SQLiteStatement& statement, int index, const Value& value);

private:
    // An ordered SELECT of `columns` with its parameters bound; the caller holds the mutex.
    class SQLiteStatement prepareSelect(const std::string& columns, const NSEntityDescription& entity, const std::string& where,
                                  const std::vector<Value>& parameters, const std::string& orderBy, size_t limit,
                                  size_t offset);
    explicit SQLiteStore(std::unique_ptr<SQLiteDatabase> db);
    StoreRow readRow(class SQLiteStatement& statement, const NSEntityDescription& entity) const;
    std::string selectList(const NSEntityDescription& entity) const;

    std::mutex mutex_;
    std::unique_ptr<SQLiteDatabase> db_;
    std::shared_ptr<const std::string> identifier_;
};

// "name" with its double quotes; names come from the model and are plain identifiers.
std::string sqlName(const std::string& identifier);

}  // namespace coredata
