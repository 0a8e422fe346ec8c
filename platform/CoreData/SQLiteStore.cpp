/*
 * Keeps an object store in one SQLite file or in memory. open checks an existing file, refuses one
 * that is foreign, damaged, newer or unfit for the model, and creates or upgrades the tables the
 * model declares, recording format, version and identifier in Z_METADATA. Each entity is a table
 * keyed by Z_PK with a Z_OPT version counter, then one column per stored attribute and per to-one
 * relationship in model order; selectList, readRow and save's insert and update statements all
 * rely on that one order. Many-to-many links live in join tables of Z_SRC/Z_DST pairs. The fetch
 * methods and save hold mutex_ while they use the connection, and save writes each batch in one
 * transaction after checking versions.
 */
#include "CoreData/SQLiteStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "CoreData/NSManagedObjectContext.h"
#include "CoreData/SQLiteDatabase.h"
#include "CoreData/StringMatching.h"
#include "Foundation/NSUUID.h"

namespace coredata {

namespace {

// Written to Z_METADATA under the key "format" when a store is created and compared on every open;
// a file whose stored value differs is refused as a database of something else.
constexpr const char* kFormat = "folivo-objectstore-1";

// Gives the declared column type used in CREATE TABLE and ADD COLUMN. planSchema compares it, in
// these capitals, with the type the file reports, so changing a mapping here makes existing files
// conflict. Dates and booleans are INTEGER because bindValue binds them as integers; a value
// outside the listed cases falls through to BLOB.
std::string columnType(NSAttributeType type) {
    switch (type) {
        case NSInteger16AttributeType:
        case NSInteger32AttributeType:
        case NSInteger64AttributeType:
        case NSBooleanAttributeType:
        case NSDateAttributeType:
            return "INTEGER";
        case NSDoubleAttributeType:
        case NSFloatAttributeType:
            return "REAL";
        case NSStringAttributeType:
            return "TEXT";
        case NSBinaryDataAttributeType:
        case NSTransformableAttributeType:
            return "BLOB";
    }
    return "BLOB";
}

// Folds ASCII letters only, so a column type read from the file compares with columnType's
// capitals whatever case it was declared in.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Dates are stored as whole nanoseconds since the clock's epoch in a 64-bit integer; e.g. one
// second after the epoch is stored as 1000000000.
int64_t dateToStored(NSDate date) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count();
}

// Inverse of dateToStored; duration_cast truncates toward zero if NSDate's duration is coarser
// than nanoseconds.
NSDate dateFromStored(int64_t nanoseconds) {
    return NSDate(std::chrono::duration_cast<NSDate::duration>(std::chrono::nanoseconds(nanoseconds)));
}

// Turns one column of the current row into a Value of the attribute's type; SQL NULL becomes an
// empty Value for every type, so a NULL column and an unset attribute read alike.
Value readColumn(SQLiteStatement& statement, int index, NSAttributeType type) {
    if (statement.columnIsNull(index)) return Value();
    switch (type) {
        case NSInteger16AttributeType:
        case NSInteger32AttributeType:
        case NSInteger64AttributeType:
            // The store writes only integers here; any other value was put in from outside and is
            // no number the model knows (SQLite would read a text as 0), so it reads as none.
            if (!statement.columnIsInteger(index)) return Value();
            return Value(statement.columnInt64(index));
        // bindValue stores booleans as 1 or 0; any non-zero integer reads as true.
        case NSBooleanAttributeType:
            return Value(statement.columnInt64(index) != 0);
        case NSDateAttributeType:
            return Value(dateFromStored(statement.columnInt64(index)));
        case NSDoubleAttributeType:
        case NSFloatAttributeType:
            return Value(statement.columnDouble(index));
        case NSStringAttributeType:
            return Value(statement.columnText(index));
        case NSBinaryDataAttributeType:
        case NSTransformableAttributeType:
            return Value(statement.columnBlob(index));
    }
    return Value();
}

// Builds the NSError that open hands back: a Cocoa-domain error with the given code and
// description, with the failure reason and file path added only when non-empty, and, when
// sqliteCode is non-zero, an underlying SQLite-domain error whose description is SQLite's own text
// for that code.
NSError storeError(long code, const std::string& description, const std::string& path, int sqliteCode = 0,
                   const std::string& reason = {}) {
    Value::Dictionary info;
    info[std::string(NSLocalizedDescriptionKey)] = Value(description);
    if (!reason.empty()) info[std::string(NSLocalizedFailureReasonErrorKey)] = Value(reason);
    if (!path.empty()) info[std::string(NSFilePathErrorKey)] = Value(path);
    if (sqliteCode != 0) {
        NSError underlying(std::string(NSSQLiteErrorDomain), sqliteCode,
                           {{std::string(NSLocalizedDescriptionKey), Value(std::string(sqlite3_errstr(sqliteCode)))}});
        info[std::string(NSUnderlyingErrorKey)] = underlying.asValue();
    }
    return NSError(std::string(NSCocoaErrorDomain), code, std::move(info));
}

// Names of the tables and indexes already in the file, as listed in sqlite_master.
struct Schema {
    std::set<std::string> tables;
    std::set<std::string> indexes;
};

Schema readSchema(SQLiteDatabase& db) {
    Schema schema;
    auto statement = db.prepareOnce("SELECT type, name FROM sqlite_master");
    while (statement.step()) {
        std::string type = statement.columnText(0);
        std::string name = statement.columnText(1);
        // Skips SQLite's own objects, such as the sqlite_sequence table that AUTOINCREMENT creates
        // and automatic indexes, so only names this code itself plans are compared.
        if (name.rfind("sqlite_", 0) == 0) continue;
        if (type == "table") schema.tables.insert(name);
        if (type == "index") schema.indexes.insert(name);
    }
    return schema;
}

std::map<std::string, std::string> tableColumns(SQLiteDatabase& db, const std::string& table) {
    std::map<std::string, std::string> columns;
    auto statement = db.prepareOnce("SELECT name, type FROM pragma_table_info(?)");
    statement.bindText(1, table);
    while (statement.step()) columns[statement.columnText(0)] = upper(statement.columnText(1));
    return columns;
}

// The schema the model asks for, as statements, split by what exists already.
struct SchemaPlan {
    std::vector<std::string> statements;  // DDL without parameters
    struct NewColumn {
        std::string table, column;
        Value defaultValue;
        NSAttributeType type;
    };
    std::vector<NewColumn> newColumns;  // added, then filled with the attribute's default
    std::vector<std::string> conflicts; // existing columns whose type differs
};

// Name of the single-column index for an indexed attribute or a to-one relationship; e.g. table
// Note and column folder give Z_Note_folder_INDEX. An existing index is found only by this name,
// so changing the pattern makes open create the indexes again under new names.
std::string indexName(const std::string& table, const std::string& column) {
    return "Z_" + table + "_" + column + "_INDEX";
}

// Compares the model with the file and lists the work. A missing table is created whole; in an
// existing table only missing columns are added and differing types recorded as conflicts, never
// altered or dropped, and columns the model lacks are left alone. Indexes and join tables are
// planned only when their names are absent. With an empty existing schema every table, index and
// join table is planned and tableColumns is never called.
SchemaPlan planSchema(SQLiteDatabase& db, const NSManagedObjectModel& model, const Schema& existing) {
    SchemaPlan plan;
    for (const NSEntityDescription* entity : model.entities()) {
        const std::string& table = entity->name();
        // Stored attributes first, then to-one relationships, each in the model's order: the same
        // order as selectList, readRow and the statements in save.
        std::vector<std::pair<std::string, std::string>> columns;  // name, type
        for (const NSAttributeDescription* a : entity->storedAttributes()) columns.emplace_back(a->name(), columnType(a->attributeType()));
        for (const NSRelationshipDescription* r : entity->toOneRelationships()) columns.emplace_back(r->name(), "INTEGER");

        if (!existing.tables.count(table)) {
            std::string sql = "CREATE TABLE " + sqlName(table) +
                              " (Z_PK INTEGER PRIMARY KEY AUTOINCREMENT, Z_OPT INTEGER NOT NULL DEFAULT 1";
            for (const auto& [name, type] : columns) sql += ", " + sqlName(name) + " " + type;
            sql += ")";
            plan.statements.push_back(sql);
        } else {
            auto stored = tableColumns(db, table);
            for (const auto& [name, type] : columns) {
                auto it = stored.find(name);
                if (it == stored.end()) {
                    plan.statements.push_back("ALTER TABLE " + sqlName(table) + " ADD COLUMN " + sqlName(name) + " " + type);
                    // Only a column whose name gives an attribute with a non-null default is
                    // filled afterwards; any other new column stays NULL in existing rows, which
                    // readColumn and readRow read as no value.
                    if (const NSAttributeDescription* a = entity->attributeNamed(name); a && !a->defaultValue().isNull())
                        plan.newColumns.push_back({table, name, a->defaultValue(), a->attributeType()});
                } else if (it->second != type) {
                    // Only declared types are compared; e.g. a column stored as TEXT for an
                    // attribute now of integer type gives "Note.count is TEXT, the model wants
                    // INTEGER", and open refuses the file with the first such message.
                    plan.conflicts.push_back(table + "." + name + " is " + it->second + ", the model wants " + type);
                }
            }
        }
        // An index is planned only when no index of that name exists; one of an older declaration
        // is never dropped.
        auto addIndex = [&](const std::string& column) {
            std::string name = indexName(table, column);
            if (!existing.indexes.count(name))
                plan.statements.push_back("CREATE INDEX " + sqlName(name) + " ON " + sqlName(table) + " (" + sqlName(column) + ")");
        };
        for (const NSAttributeDescription* a : entity->storedAttributes())
            if (a->isIndexed()) addIndex(a->name());
        // Every to-one column gets an index, since relatedKeys finds the owners of a key by
        // matching the inverse's column.
        for (const NSRelationshipDescription* r : entity->toOneRelationships()) addIndex(r->name());
        for (const auto& elements : entity->indexes()) {
            // The name spells out the columns, so a changed declaration makes a new index; the
            // parentheses keep it apart from every single-column name.
            std::string columns, spelled;
            for (const auto& element : elements) {
                const char* direction = element.ascending ? " ASC" : " DESC";
                columns += (columns.empty() ? "" : ", ") + sqlName(element.attribute) + direction;
                spelled += (spelled.empty() ? "" : ", ") + element.attribute + direction;
            }
            // E.g. date descending then title ascending on table Note give the name Z_Note_(date
            // DESC, title ASC)_INDEX.
            std::string name = "Z_" + table + "_(" + spelled + ")_INDEX";
            if (!existing.indexes.count(name))
                plan.statements.push_back("CREATE INDEX " + sqlName(name) + " ON " + sqlName(table) + " (" + columns + ")");
        }
        for (const auto& r : entity->relationships()) {
            // A relationship that does not own its join table leaves its creation to the one that
            // does; relatedKeys reads the same table from either side.
            if (!r->ownsJoinTable()) continue;
            std::string join = r->joinTableName();
            if (existing.tables.count(join)) continue;
            // WITHOUT ROWID keeps rows in primary-key order, so lookups by Z_SRC use the key
            // itself and a pair is held at most once; the extra index serves lookups by Z_DST,
            // both from the non-owning side and when links of a deleted object are cleared.
            plan.statements.push_back("CREATE TABLE " + sqlName(join) +
                                      " (Z_SRC INTEGER NOT NULL, Z_DST INTEGER NOT NULL, PRIMARY KEY (Z_SRC, Z_DST)) WITHOUT ROWID");
            plan.statements.push_back("CREATE INDEX " + sqlName(join + "_DST_INDEX") + " ON " + sqlName(join) + " (Z_DST)");
        }
    }
    return plan;
}

// nullopt means there is no row for the key; a row whose value is NULL gives an empty Value, and
// any other value is read as text.
std::optional<Value> readMetadata(SQLiteDatabase& db, const std::string& key) {
    auto statement = db.prepareOnce("SELECT Z_VALUE FROM Z_METADATA WHERE Z_KEY = ?");
    statement.bindText(1, key);
    if (!statement.step()) return std::nullopt;
    if (statement.columnIsNull(0)) return Value();
    return Value(statement.columnText(0));
}

// INSERT OR REPLACE relies on Z_KEY being the primary key, so writing a key again replaces its
// value instead of adding a row.
void writeMetadata(SQLiteDatabase& db, const std::string& key, const std::string& value) {
    auto statement = db.prepareOnce("INSERT OR REPLACE INTO Z_METADATA (Z_KEY, Z_VALUE) VALUES (?, ?)");
    statement.bindText(1, key);
    statement.bindText(2, value);
    statement.run();
}

// An option counts only when present and true by boolValue; an absent key counts as not set.
bool optionSet(const Value::Dictionary& options, std::string_view key) {
    auto it = options.find(key);
    return it != options.end() && it->second.boolValue();
}

// Runs `body` in one transaction, rolled back when it throws.
template <class Body>
void inTransaction(SQLiteDatabase& db, Body&& body) {
    // IMMEDIATE takes the write lock at BEGIN, so another writer shows up as a busy error here,
    // after the busy timeout, before the body has done anything.
    db.exec("BEGIN IMMEDIATE");
    try {
        body();
        db.exec("COMMIT");
    } catch (...) {
        try {
            // A failing rollback is swallowed so that the body's exception, not the rollback's,
            // reaches the caller.
            db.exec("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

// The transaction that reads, checks and writes the schema: exclusive, so that of several
// connections opening one new file at once (two processes started together) one creates the schema
// while the others wait for it (the busy timeout) and then find it. Rolled back unless committed.
class SchemaTransaction {
public:
    explicit SchemaTransaction(SQLiteDatabase& db) : db_(db) {}
    // Rolls back only a transaction that begin opened and commit did not close, so every early
    // return from open between the two leaves the file unchanged; errors from this rollback are
    // dropped because a destructor must not throw.
    ~SchemaTransaction() {
        if (!open_) return;
        try {
            db_.exec("ROLLBACK");
        } catch (...) {
        }
    }
    SchemaTransaction(const SchemaTransaction&) = delete;
    SchemaTransaction& operator=(const SchemaTransaction&) = delete;

    // A read-only connection cannot write, and so cannot take the lock that writers take.
    void begin(bool readOnly) {
        db_.exec(readOnly ? "BEGIN" : "BEGIN EXCLUSIVE");
        open_ = true;
    }
    void commit() {
        db_.exec("COMMIT");
        open_ = false;
    }

private:
    SQLiteDatabase& db_;
    bool open_ = false;
};

bool isBusy(const SQLiteError& e) {
    // The low byte of an extended result code is its primary code; e.g. SQLITE_BUSY_SNAPSHOT (517)
    // gives 5, which is SQLITE_BUSY.
    int primary = e.code() & 0xff;
    // Both mean another connection holds what this one needs, which callers report as busy rather
    // than as damage.
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Turning a file to WAL takes it whole for a moment, and SQLite gives up at once, without its busy
// timeout, when another connection holds it (one opening the same new file, for its schema): the
// switch is tried again for as long as that timeout would wait.
void switchToWriteAheadLog(SQLiteDatabase& db) {
    // With the 5000 ms timeout and the 2 ms pause below, at most about 2500 tries fit before the
    // deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(SQLiteDatabase::kBusyTimeoutMs);
    while (true) {
        try {
            db.exec("PRAGMA journal_mode = WAL");
            return;
        } catch (const SQLiteError& e) {
            // Any error other than busy or locked, or a busy one after the deadline, goes straight
            // to open, which reports the store as one that could not be prepared.
            if (!isBusy(e) || std::chrono::steady_clock::now() >= deadline) throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

// Wraps an identifier in double quotes so model names are read as names even when they match SQL
// keywords, such as a column named order.
std::string sqlName(const std::string& identifier) { return "\"" + identifier + "\""; }

SQLiteStore::SQLiteStore(std::unique_ptr<SQLiteDatabase> db) : db_(std::move(db)) {}
SQLiteStore::~SQLiteStore() = default;

// Failures come back as nullptr, with *error set only when error is non-null; SQLiteError thrown
// by the steps below is caught and turned into an NSError.
std::unique_ptr<SQLiteStore> SQLiteStore::open(const NSManagedObjectModel& model, const std::string& path,
                                               bool inMemory, const Value::Dictionary& options, NSError* error) {
    auto fail = [&](NSError e) -> std::unique_ptr<SQLiteStore> {
        if (error) *error = std::move(e);
        return nullptr;
    };
    std::unique_ptr<SQLiteDatabase> db;
    bool readOnly = optionSet(options, "NSReadOnlyPersistentStoreOption");
    try {
        // An in-memory store uses SQLite's ":memory:" name, so path then serves only the error
        // messages.
        db = std::make_unique<SQLiteDatabase>(inMemory ? ":memory:" : path, true, readOnly);
    } catch (const SQLiteError& e) {
        return fail(storeError(NSPersistentStoreOpenError, "The store could not be opened: " + std::string(e.what()), path,
                               e.code()));
    }
    // Done once per connection, before any fetch, because functions registered with SQLite belong
    // to the connection that registered them.
    registerStringFunctions(db->handle());

    // Everything up to the decision is read-only, so that a file that turns out not to be ours, or
    // to be damaged, is left byte for byte as it was: the transaction is only rolled back then.
    SchemaTransaction transaction(*db);
    Schema schema;
    try {
        transaction.begin(readOnly);
        schema = readSchema(*db);
        if (!schema.tables.empty()) {
            // quick_check runs only on a file with tables; its first row is "ok" when no problem
            // is found, otherwise the first problem, which becomes the failure reason.
            auto check = db->prepareOnce("PRAGMA quick_check");
            if (check.step() && check.columnText(0) != "ok")
                return fail(storeError(NSFileReadCorruptFileError, "The store file is damaged.", path, SQLITE_CORRUPT,
                                       check.columnText(0)));
        }
    } catch (const SQLiteError& e) {
        // Busy or locked means another connection holds the file longer than the busy timeout;
        // every other SQLite error here, including a file that is not a database at all, is
        // reported as a corrupt file.
        if (isBusy(e))
            return fail(storeError(NSPersistentStoreOpenError, "The store is kept busy by another connection: " + std::string(e.what()),
                                   path, e.code() & 0xff));
        return fail(storeError(NSFileReadCorruptFileError, "The store file is not a valid database: " + std::string(e.what()),
                               path, e.code() & 0xff));
    }

    // A file with no tables of its own in sqlite_master, which includes a new empty file, is
    // treated as new and gets the whole schema.
    bool fresh = schema.tables.empty();
    std::string identifier;
    try {
        if (!fresh) {
            // A file without Z_METADATA, or whose format entry is missing, NULL or unequal to
            // kFormat, is refused with the same message and left untouched.
            if (!schema.tables.count("Z_METADATA"))
                return fail(storeError(NSPersistentStoreIncompatibleSchemaError,
                                       "The file is a database of something else, not an object store.", path));
            auto format = readMetadata(*db, "format");
            if (!format || format->stringValue().value_or("") != kFormat)
                return fail(storeError(NSPersistentStoreIncompatibleSchemaError,
                                       "The file is a database of something else, not an object store.", path));
            auto version = readMetadata(*db, "version");
            // A store without a version entry counts as version 0, older than any model of a
            // positive version.
            int64_t storedVersion = version ? version->integerValue() : 0;
            if (storedVersion > model.version())
                return fail(storeError(NSPersistentStoreIncompatibleVersionHashError,
                                       "The store was written by a newer version of the model (" +
                                           std::to_string(storedVersion) + " > " + std::to_string(model.version()) + ").",
                                       path));
            // A NULL or missing identifier entry leaves identifier empty; one is then made at the
            // end but not written to the file.
            if (auto stored = readMetadata(*db, "identifier")) identifier = stored->stringValue().value_or("");
            // For a writable connection the exclusive lock taken by begin keeps other connections
            // from changing the schema between this plan and the writes below.
            SchemaPlan plan = planSchema(*db, model, schema);
            if (!plan.conflicts.empty())
                return fail(storeError(NSPersistentStoreIncompatibleVersionHashError,
                                       "The store does not fit the model: " + plan.conflicts.front() + ".", path));
            // An upgrade is needed when any DDL is planned or the model's version is higher even
            // with an unchanged schema; e.g. stored 3 with model 4 and nothing to create still
            // rewrites the version to 4.
            bool upgrade = !plan.statements.empty() || storedVersion < model.version();
            if (upgrade) {
                // Upgrading needs a writable connection and both migration options; otherwise the
                // file is refused and the transaction rolls back, so nothing is written.
                if (readOnly || !optionSet(options, "NSMigratePersistentStoresAutomaticallyOption") ||
                    !optionSet(options, "NSInferMappingModelAutomaticallyOption"))
                    return fail(storeError(NSPersistentStoreIncompatibleVersionHashError,
                                           "The store was made by an earlier version of the model and may not be "
                                           "upgraded without the migration options.",
                                           path));
                // DDL runs before the default fills, since those UPDATEs name the columns just
                // added.
                for (const auto& sql : plan.statements) db->exec(sql);
                for (const auto& column : plan.newColumns) {
                    // Every existing row gets the default through bindValue, the same binding as
                    // saved values, so e.g. a date default is stored as nanoseconds like any saved
                    // date.
                    auto fill = db->prepareOnce("UPDATE " + sqlName(column.table) + " SET " + sqlName(column.column) + " = ?");
                    bindValue(fill, 1, column.defaultValue);
                    fill.run();
                }
                writeMetadata(*db, "version", std::to_string(model.version()));
            }
        } else {
            // A read-only connection cannot write the schema, so a fresh file is refused rather
            // than left without metadata.
            if (readOnly) return fail(storeError(NSPersistentStoreOpenError, "A read-only store cannot be created.", path));
            identifier = NSUUID().UUIDString();
            // Planned against the empty schema, so it lists every table, index and join table of
            // the model.
            SchemaPlan plan = planSchema(*db, model, schema);
            // Z_VALUE has no declared type, so it keeps whatever is bound; writeMetadata binds
            // text.
            db->exec("CREATE TABLE Z_METADATA (Z_KEY TEXT PRIMARY KEY, Z_VALUE)");
            for (const auto& sql : plan.statements) db->exec(sql);
            writeMetadata(*db, "format", kFormat);
            writeMetadata(*db, "version", std::to_string(model.version()));
            writeMetadata(*db, "identifier", identifier);
        }
        // The schema and metadata become visible to other connections only here, all at once.
        transaction.commit();
        // An in-memory database has no file for a log and a read-only connection cannot change the
        // journal mode, so both keep their defaults.
        if (!inMemory && !readOnly) {
            // Readers in other processes (the benchmark, a test reopening the file) never see a
            // half-written save, and a crash mid-save leaves the last commit. A commit is on the
            // disk when save returns (the log is flushed at every commit): the files that a save
            // replaces or deletes are removed right after it, and a power cut must not bring back
            // rows that name them.
            switchToWriteAheadLog(*db);
            // synchronous is a setting of the connection, not the file, so it is set on every
            // open, whereas the WAL journal mode stays in the file once switched.
            db->exec("PRAGMA synchronous = FULL");
        }
    } catch (const SQLiteError& e) {
        // Errors from the metadata reads, schema writes or journal switch land here; a transaction
        // still open is rolled back by its destructor as this returns.
        return fail(storeError(NSPersistentStoreOpenError, "The store could not be prepared: " + std::string(e.what()), path,
                               e.code() & 0xff));
    }
    // A store without a stored identifier still gets one for this session; it is not written to
    // the file, so it differs from one open to the next.
    if (identifier.empty()) identifier = NSUUID().UUIDString();
    std::unique_ptr<SQLiteStore> store(new SQLiteStore(std::move(db)));
    // Set once here, after construction, since the constructor takes only the connection.
    store->identifier_ = std::make_shared<const std::string>(identifier);
    return store;
}

// Binds by the Value's own type, not the attribute's: Bool as 1 or 0 and Date as nanoseconds
// through dateToStored, so values in WHERE clauses meet stored values written the same way. Index
// counts from 1.
void SQLiteStore::bindValue(SQLiteStatement& statement, int index, const Value& value) {
    switch (value.type()) {
        case Value::Type::Null:
            statement.bindNull(index);
            break;
        case Value::Type::Bool:
            statement.bindInt64(index, value.asBool() ? 1 : 0);
            break;
        case Value::Type::Integer:
            statement.bindInt64(index, value.asInteger());
            break;
        case Value::Type::Double:
            statement.bindDouble(index, value.asDouble());
            break;
        case Value::Type::String:
            statement.bindText(index, value.asString());
            break;
        case Value::Type::Data:
            statement.bindBlob(index, value.asData());
            break;
        case Value::Type::Date:
            statement.bindInt64(index, dateToStored(value.asDate()));
            break;
        case Value::Type::Array:
        case Value::Type::Dictionary:
            // Attributes never hold containers (they are converted on the way in); bind nothing
            // that could match.
            statement.bindNull(index);
            break;
    }
}

// Z_PK and Z_OPT first, then attributes and to-one columns in model order; readRow reads them back
// by these positions, so the two must change together.
std::string SQLiteStore::selectList(const NSEntityDescription& entity) const {
    std::string sql = "t0.Z_PK, t0.Z_OPT";
    for (const NSAttributeDescription* a : entity.storedAttributes()) sql += ", t0." + sqlName(a->name());
    for (const NSRelationshipDescription* r : entity.toOneRelationships()) sql += ", t0." + sqlName(r->name());
    return sql;
}

// Position 0 is the key and 1 the version, then one Value per stored attribute and one key per
// to-one relationship, where NULL becomes 0 for no object; e.g. with two attributes and one to-one
// relationship the relationship is at position 4.
StoreRow SQLiteStore::readRow(SQLiteStatement& statement, const NSEntityDescription& entity) const {
    StoreRow row;
    row.key = statement.columnInt64(0);
    row.version = statement.columnInt64(1);
    int column = 2;
    row.values.reserve(entity.storedAttributes().size());
    for (const NSAttributeDescription* a : entity.storedAttributes()) row.values.push_back(readColumn(statement, column++, a->attributeType()));
    row.toOne.reserve(entity.toOneRelationships().size());
    for (size_t i = 0; i < entity.toOneRelationships().size(); ++i, ++column)
        row.toOne.push_back(statement.columnIsNull(column) ? 0 : statement.columnInt64(column));
    return row;
}

// where and orderBy are SQL fragments on alias t0 whose ? placeholders are filled from parameters
// in order; limit and offset are bound after them, so their numbers follow the last parameter.
SQLiteStatement SQLiteStore::prepareSelect(const std::string& columns, const NSEntityDescription& entity,
                                           const std::string& where, const std::vector<Value>& parameters,
                                           const std::string& orderBy, size_t limit, size_t offset) {
    std::string sql = "SELECT " + columns + " FROM " + sqlName(entity.name()) + " t0";
    if (!where.empty()) sql += " WHERE " + where;
    // The primary key last, so that rows of equal sort values keep one order from fetch to fetch.
    sql += " ORDER BY " + (orderBy.empty() ? std::string() : orderBy + ", ") + "t0.Z_PK";
    // A limit or offset of 0 means none; with only an offset the limit is bound as -1, which
    // SQLite takes as no upper bound, e.g. limit 0 and offset 20 bind -1 and 20.
    if (limit > 0 || offset > 0) sql += " LIMIT ? OFFSET ?";
    // prepare caches by SQL text, so queries of one shape reuse a statement and only the bound
    // values vary.
    auto statement = db_->prepare(sql);
    int index = 1;
    for (const Value& p : parameters) bindValue(statement, index++, p);
    if (limit > 0 || offset > 0) {
        statement.bindInt64(index++, limit > 0 ? static_cast<int64_t>(limit) : -1);
        statement.bindInt64(index++, static_cast<int64_t>(offset));
    }
    return statement;
}

std::vector<StoreRow> SQLiteStore::fetchRows(const NSEntityDescription& entity, const std::string& where,
                                             const std::vector<Value>& parameters, const std::string& orderBy,
                                             size_t limit, size_t offset) {
    // The lock covers both preparing and stepping, since the connection and its cached statements
    // are shared by every caller.
    std::lock_guard lock(mutex_);
    auto statement = prepareSelect(selectList(entity), entity, where, parameters, orderBy, limit, offset);
    std::vector<StoreRow> rows;
    while (statement.step()) rows.push_back(readRow(statement, entity));
    return rows;
}

SQLiteStore::KeyRows SQLiteStore::fetchKeys(const NSEntityDescription& entity,
                                           const std::vector<const NSAttributeDescription*>& attributes,
                                           const std::string& where, const std::vector<Value>& parameters,
                                           const std::string& orderBy, size_t limit, size_t offset) {
    // Only the key and the requested attributes are read; values are laid out flat,
    // attributes.size() per key, e.g. 3 keys and 2 attributes give 6 values with key i's at 2i and
    // 2i+1.
    std::string columns = "t0.Z_PK";
    for (const NSAttributeDescription* a : attributes) columns += ", t0." + sqlName(a->name());
    std::lock_guard lock(mutex_);
    auto statement = prepareSelect(columns, entity, where, parameters, orderBy, limit, offset);
    KeyRows result;
    while (statement.step()) {
        result.keys.push_back(statement.columnInt64(0));
        int column = 1;
        for (const NSAttributeDescription* a : attributes) result.values.push_back(readColumn(statement, column++, a->attributeType()));
    }
    return result;
}

uint64_t SQLiteStore::count(const NSEntityDescription& entity, const std::string& where,
                            const std::vector<Value>& parameters) {
    std::string sql = "SELECT COUNT(*) FROM " + sqlName(entity.name()) + " t0";
    if (!where.empty()) sql += " WHERE " + where;
    std::lock_guard lock(mutex_);
    auto statement = db_->prepare(sql);
    int index = 1;
    for (const Value& p : parameters) bindValue(statement, index++, p);
    // COUNT(*) without GROUP BY gives exactly one row, so it is read after a single step.
    statement.step();
    return static_cast<uint64_t>(statement.columnInt64(0));
}

std::optional<StoreRow> SQLiteStore::row(const NSEntityDescription& entity, int64_t key) {
    std::string sql = "SELECT " + selectList(entity) + " FROM " + sqlName(entity.name()) + " t0 WHERE t0.Z_PK = ?";
    std::lock_guard lock(mutex_);
    auto statement = db_->prepare(sql);
    statement.bindInt64(1, key);
    // nullopt when no row has that key.
    if (!statement.step()) return std::nullopt;
    return readRow(statement, entity);
}

std::vector<StoreRow> SQLiteStore::rows(const NSEntityDescription& entity, const std::vector<int64_t>& keys) {
    // Batches are small; the cap only keeps a large one under SQLite's limit on parameters.
    constexpr size_t kChunk = 500;
    std::vector<StoreRow> rows;
    rows.reserve(keys.size());
    std::lock_guard lock(mutex_);
    // Rows come in SQLite's order, not the order of keys, keys with no row are left out, and a
    // repeated key yields its row once. E.g. 1200 keys run as statements of 500, 500 and 200
    // placeholders, each a different SQL text and cached statement.
    for (size_t start = 0; start < keys.size(); start += kChunk) {
        size_t count = std::min(kChunk, keys.size() - start);
        std::string sql = "SELECT " + selectList(entity) + " FROM " + sqlName(entity.name()) + " t0 WHERE t0.Z_PK IN (?";
        for (size_t i = 1; i < count; ++i) sql += ", ?";
        sql += ")";
        auto statement = db_->prepare(sql);
        for (size_t i = 0; i < count; ++i) statement.bindInt64(static_cast<int>(i + 1), keys[start + i]);
        while (statement.step()) rows.push_back(readRow(statement, entity));
    }
    return rows;
}

std::vector<int64_t> SQLiteStore::relatedKeys(const NSRelationshipDescription& relationship, int64_t key) {
    std::string sql;
    // For many-to-many the join table is read from this relationship's side: the owner matches
    // Z_SRC and returns Z_DST, the other side the reverse. Otherwise the destination rows whose
    // inverse column holds key are returned; keys come sorted ascending either way.
    if (relationship.isManyToMany()) {
        bool owner = relationship.ownsJoinTable();
        sql = "SELECT " + std::string(owner ? "Z_DST" : "Z_SRC") + " FROM " + sqlName(relationship.joinTableName()) +
              " WHERE " + (owner ? "Z_SRC" : "Z_DST") + " = ? ORDER BY 1";
    } else {
        const NSRelationshipDescription* inverse = relationship.inverseRelationship();
        sql = "SELECT Z_PK FROM " + sqlName(relationship.destinationEntity()->name()) + " WHERE " +
              sqlName(inverse->name()) + " = ? ORDER BY Z_PK";
    }
    std::lock_guard lock(mutex_);
    auto statement = db_->prepare(sql);
    statement.bindInt64(1, key);
    std::vector<int64_t> keys;
    while (statement.step()) keys.push_back(statement.columnInt64(0));
    return keys;
}

SaveResult SQLiteStore::save(const SaveBatch& batch) {
    std::lock_guard lock(mutex_);
    SaveResult result;
    // resolve maps a reference to a row key: 0 means none, a permanent key is used as is, and a
    // temporary key is looked up in permanentKeys, which fills as inserts run; nullopt means its
    // object has not been inserted yet in this batch.
    auto resolve = [&](const SaveBatch::Ref& ref) -> std::optional<int64_t> {
        if (ref.key == 0) return int64_t(0);
        if (!ref.temporary) return ref.key;
        auto it = result.permanentKeys.find(ref.key);
        if (it == result.permanentKeys.end()) return std::nullopt;
        return it->second;
    };
    auto bindRef = [&](SQLiteStatement& statement, int index, const SaveBatch::Ref& ref) {
        auto key = resolve(ref);
        // An unresolved reference is bound as NULL for now; for inserts the fixup pass writes the
        // real key once every insert has run.
        if (!key || *key == 0) statement.bindNull(index);
        else statement.bindInt64(index, *key);
    };

    // One transaction for the whole batch: a StoreConflict or SQLite error thrown anywhere in it
    // undoes every write, and no SaveResult is returned.
    inTransaction(*db_, [&] {
        // Conflicts first, so that a conflicting save writes nothing at all.
        std::vector<StoreConflict::Entry> conflicts;
        auto checkVersion = [&](const NSEntityDescription* entity, int64_t key, int64_t version, bool mustExist) {
            // Version 0 means there is no version to check; a delete of a missing row is no
            // conflict, while an update of a missing row is.
            if (version == 0) return;
            auto statement = db_->prepare("SELECT Z_OPT FROM " + sqlName(entity->name()) + " WHERE Z_PK = ?");
            statement.bindInt64(1, key);
            if (!statement.step()) {
                if (mustExist) conflicts.push_back({entity, key});
                return;
            }
            // E.g. an update that read version 3 finds Z_OPT 4 after another save incremented it,
            // and the whole batch fails listing that entity and key.
            if (statement.columnInt64(0) != version) conflicts.push_back({entity, key});
        };
        for (const auto& u : batch.updates) checkVersion(u.entity, u.key, u.version, true);
        for (const auto& d : batch.deletes) checkVersion(d.entity, d.key, d.version, false);
        if (!conflicts.empty()) throw StoreConflict(std::move(conflicts));

        struct Fixup {
            const NSEntityDescription* entity;
            int64_t key;
            size_t toOneIndex;
            SaveBatch::Ref ref;
        };
        std::vector<Fixup> fixups;
        for (const auto& insert : batch.inserts) {
            const NSEntityDescription& entity = *insert.entity;
            std::string sql = "INSERT INTO " + sqlName(entity.name()) + " (Z_OPT";
            // Every new row starts at Z_OPT 1, the same as the column default.
            std::string values = "1";
            for (const NSAttributeDescription* a : entity.storedAttributes()) {
                sql += ", " + sqlName(a->name());
                values += ", ?";
            }
            for (const NSRelationshipDescription* r : entity.toOneRelationships()) {
                sql += ", " + sqlName(r->name());
                values += ", ?";
            }
            sql += ") VALUES (" + values + ")";
            auto statement = db_->prepare(sql);
            int index = 1;
            // insert.values must follow storedAttributes order and insert.toOne toOneRelationships
            // order, since the placeholders are numbered in that order.
            for (const Value& v : insert.values) bindValue(statement, index++, v);
            std::vector<size_t> pending;
            for (size_t i = 0; i < insert.toOne.size(); ++i) {
                // A reference to an object inserted later in this batch is filled in afterwards.
                if (!resolve(insert.toOne[i])) pending.push_back(i);
                bindRef(statement, index++, insert.toOne[i]);
            }
            statement.run();
            // Read right after run, before any other insert on this connection, so it is the key
            // of this row, mapped from the insert's temporary key.
            int64_t key = db_->lastInsertRowid();
            result.permanentKeys[insert.temporaryKey] = key;
            for (size_t i : pending) fixups.push_back({&entity, key, i, insert.toOne[i]});
        }
        // Runs after all inserts, so every temporary key in the batch has a permanent key by now;
        // e.g. A inserted before B with a reference to B gets NULL at insert and B's key here.
        for (const auto& fixup : fixups) {
            const NSRelationshipDescription* r = fixup.entity->toOneRelationships()[fixup.toOneIndex];
            auto statement = db_->prepare("UPDATE " + sqlName(fixup.entity->name()) + " SET " + sqlName(r->name()) +
                                          " = ? WHERE Z_PK = ?");
            bindRef(statement, 1, fixup.ref);
            statement.bindInt64(2, fixup.key);
            statement.run();
        }
        for (const auto& update : batch.updates) {
            const NSEntityDescription& entity = *update.entity;
            // Every stored column is rewritten, not only changed ones, and Z_OPT grows by 1, so a
            // holder of the old version meets a conflict on its next save.
            std::string sql = "UPDATE " + sqlName(entity.name()) + " SET Z_OPT = Z_OPT + 1";
            for (const NSAttributeDescription* a : entity.storedAttributes()) sql += ", " + sqlName(a->name()) + " = ?";
            for (const NSRelationshipDescription* r : entity.toOneRelationships()) sql += ", " + sqlName(r->name()) + " = ?";
            sql += " WHERE Z_PK = ?";
            auto statement = db_->prepare(sql);
            int index = 1;
            for (const Value& v : update.values) bindValue(statement, index++, v);
            for (const auto& ref : update.toOne) bindRef(statement, index++, ref);
            statement.bindInt64(index, update.key);
            statement.run();
        }
        for (const auto& change : batch.joinChanges) {
            std::string table = sqlName(change.relationship->joinTableName());
            // INSERT OR IGNORE makes adding an existing link do nothing, as deleting a missing
            // link does, so either change can be applied twice.
            auto statement = db_->prepare(change.insert
                                              ? "INSERT OR IGNORE INTO " + table + " (Z_SRC, Z_DST) VALUES (?, ?)"
                                              : "DELETE FROM " + table + " WHERE Z_SRC = ? AND Z_DST = ?");
            bindRef(statement, 1, change.source);
            bindRef(statement, 2, change.destination);
            statement.run();
        }
        for (const auto& d : batch.deletes) {
            auto statement = db_->prepare("DELETE FROM " + sqlName(d.entity->name()) + " WHERE Z_PK = ?");
            statement.bindInt64(1, d.key);
            statement.run();
            // The object's links in every many-to-many join table go with it, matched on Z_SRC
            // from the owning side and Z_DST otherwise; to-one columns of other rows that hold its
            // key are not touched here.
            for (const auto& r : d.entity->relationships()) {
                if (!r->isManyToMany()) continue;
                bool owner = r->ownsJoinTable();
                auto links = db_->prepare("DELETE FROM " + sqlName(r->joinTableName()) + " WHERE " +
                                          (owner ? "Z_SRC" : "Z_DST") + " = ?");
                links.bindInt64(1, d.key);
                links.run();
            }
        }
    });
    // permanentKeys maps each insert's temporary key to its new Z_PK.
    return result;
}

}  // namespace coredata
