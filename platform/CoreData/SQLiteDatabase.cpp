/*
 * Wraps one SQLite connection and the statements prepared on it, turning failing result codes into
 * an SQLiteError with the connection's message. prepare keeps one statement per distinct SQL text
 * in cache_ and lends it under an in-use flag; the borrowing SQLiteStatement resets and unbinds it
 * on destruction and clears the flag. Statements from prepareOnce, or made because the cached one
 * was busy, are finalized instead. The database destructor finalizes the cached statements, so
 * every statement it lent must be gone before it.
 */
#include "CoreData/SQLiteDatabase.h"

#include <sqlite3.h>

namespace coredata {

namespace {

[[noreturn]] void fail(sqlite3* db, int rc) {
    // Prefers the connection's message for its latest error, falling back to the generic text for
    // the code.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw SQLiteError(rc, message);
}

}  // namespace

SQLiteStatement::SQLiteStatement(SQLiteStatement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), inUse_(other.inUse_) {
    // The moved-from statement holds no handle, so its destructor returns at once.
    other.stmt_ = nullptr;
    other.inUse_ = nullptr;
}

SQLiteStatement::~SQLiteStatement() {
    if (!stmt_) return;
    // A borrowed cached statement goes back to the cache with no leftover row position or
    // bindings, ready for the next prepare of the same SQL.
    if (inUse_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        *inUse_ = false;
    } else {
        sqlite3_finalize(stmt_);
    }
}

void SQLiteStatement::check(int rc) const {
    if (rc != SQLITE_OK) fail(db_, rc);
}

void SQLiteStatement::bindNull(int index) { check(sqlite3_bind_null(stmt_, index)); }
void SQLiteStatement::bindInt64(int index, int64_t value) { check(sqlite3_bind_int64(stmt_, index, value)); }
void SQLiteStatement::bindDouble(int index, double value) { check(sqlite3_bind_double(stmt_, index, value)); }

void SQLiteStatement::bindText(int index, std::string_view text) {
    // The length is explicit so that a NUL inside the text is kept as data, not taken as its end.
    check(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void SQLiteStatement::bindBlob(int index, const NSData& data) {
    // A null pointer would bind SQL NULL; pointing at a static byte with size 0 keeps empty data
    // an empty blob. SQLITE_TRANSIENT makes SQLite copy the bytes.
    static const unsigned char empty = 0;
    const void* bytes = data.empty() ? &empty : data.data();
    check(sqlite3_bind_blob64(stmt_, index, bytes, data.size(), SQLITE_TRANSIENT));
}

bool SQLiteStatement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // fail never returns, so nothing follows it.
    fail(db_, rc);
}

// Steps to the end and discards any rows, for statements run for their effect.
void SQLiteStatement::run() {
    while (step()) {
    }
}

bool SQLiteStatement::columnIsNull(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }
bool SQLiteStatement::columnIsInteger(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_INTEGER; }
int64_t SQLiteStatement::columnInt64(int index) const { return sqlite3_column_int64(stmt_, index); }
double SQLiteStatement::columnDouble(int index) const { return sqlite3_column_double(stmt_, index); }

std::string SQLiteStatement::columnText(int index) const {
    // Text is read before its byte count so the count is that of the text form; a NULL column
    // comes back as an empty string.
    const unsigned char* text = sqlite3_column_text(stmt_, index);
    int size = sqlite3_column_bytes(stmt_, index);
    if (!text) return {};
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
}

NSData SQLiteStatement::columnBlob(int index) const {
    const void* bytes = sqlite3_column_blob(stmt_, index);
    int size = sqlite3_column_bytes(stmt_, index);
    // A NULL column and a zero-length blob both come back as empty NSData.
    if (!bytes || size <= 0) return {};
    auto begin = static_cast<const uint8_t*>(bytes);
    return NSData(begin, begin + size);
}

SQLiteDatabase::SQLiteDatabase(const std::string& path, bool create, bool readOnly) {
    int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    // A read-only open never creates the file.
    if (create && !readOnly) flags |= SQLITE_OPEN_CREATE;
    // Every context of a coordinator shares the connection; the store serialises its use with a
    // lock of its own, so SQLite's per-call locking would only cost time.
    flags |= SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    // SQLite may return a handle even when opening fails; the message is read from it before it is
    // closed.
    if (rc != SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw SQLiteError(rc, message);
    }
    // Extended codes make SQLiteError more specific; the busy timeout waits up to kBusyTimeoutMs
    // for a lock instead of failing at once.
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
}

SQLiteDatabase::~SQLiteDatabase() {
    for (auto& [sql, cached] : cache_) sqlite3_finalize(cached.stmt);
    sqlite3_close_v2(db_);
}

void SQLiteDatabase::exec(std::string_view sql) {
    std::string text(sql);
    char* message = nullptr;
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string error = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        throw SQLiteError(rc, error);
    }
}

SQLiteStatement SQLiteDatabase::prepare(const std::string& sql) {
    auto it = cache_.find(sql);
    // A cache hit counts only while no live statement holds the entry; the flag stays set until
    // that statement's destructor clears it.
    if (it != cache_.end() && !*it->second.inUse) {
        *it->second.inUse = true;
        return SQLiteStatement(db_, it->second.stmt, it->second.inUse.get());
    }
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                nullptr);
    if (rc != SQLITE_OK) fail(db_, rc);
    // The same SQL is already lent out, for example to an enclosing loop still stepping it, so
    // this copy is owned, uncached and finalized on destruction.
    if (it != cache_.end()) return SQLiteStatement(db_, stmt, nullptr);  // the cached one is busy
    Cached cached;
    cached.stmt = stmt;
    *cached.inUse = true;
    // The flag lives behind a pointer, so its address survives moving Cached into the map.
    bool* inUse = cached.inUse.get();
    cache_.emplace(sql, std::move(cached));
    return SQLiteStatement(db_, stmt, inUse);
}

SQLiteStatement SQLiteDatabase::prepareOnce(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) fail(db_, rc);
    return SQLiteStatement(db_, stmt, nullptr);
}

int64_t SQLiteDatabase::lastInsertRowid() const { return sqlite3_last_insert_rowid(db_); }
// Counts the rows changed by the most recent INSERT, UPDATE or DELETE on this connection.
int SQLiteDatabase::changes() const { return sqlite3_changes(db_); }

}  // namespace coredata
