#pragma once
// A thin owner of one SQLite connection and its prepared statements. Private to the object store:
// every SQL text it runs is built from the declared model, and every outside value is bound.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Foundation/NSData.h"

struct sqlite3;
struct sqlite3_stmt;

namespace coredata {

class SQLiteError : public std::runtime_error {
public:
    SQLiteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

class SQLiteStatement {
public:
    // `inUse` is the cache's busy flag of a reused statement, nullptr for a one-off statement.
    SQLiteStatement(sqlite3* db, sqlite3_stmt* stmt, bool* inUse) : db_(db), stmt_(stmt), inUse_(inUse) {}
    SQLiteStatement(SQLiteStatement&& other) noexcept;
    SQLiteStatement& operator=(SQLiteStatement&&) = delete;
    SQLiteStatement(const SQLiteStatement&) = delete;
    ~SQLiteStatement();

    // Parameters count from 1, as in SQLite.
    void bindNull(int index);
    void bindInt64(int index, int64_t value);
    void bindDouble(int index, double value);
    void bindText(int index, std::string_view text);
    void bindBlob(int index, const NSData& data);

    // True while there is a row to read.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    bool columnIsNull(int index) const;
    // True when the value is stored as an integer (not as text, a real number or bytes).
    bool columnIsInteger(int index) const;
    int64_t columnInt64(int index) const;
    double columnDouble(int index) const;
    std::string columnText(int index) const;
    NSData columnBlob(int index) const;

private:
    void check(int rc) const;
    sqlite3* db_;
    sqlite3_stmt* stmt_;
    bool* inUse_;
};

class SQLiteDatabase {
public:
    // How long a call waits for another connection's lock before it fails with SQLITE_BUSY.
    static constexpr int kBusyTimeoutMs = 5000;

    // Opens without creating the file when `create` is false. Throws SQLiteError.
    SQLiteDatabase(const std::string& path, bool create, bool readOnly);
    ~SQLiteDatabase();
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    void exec(std::string_view sql);
    // A statement kept for reuse: returned reset and unbound when the handle goes.
    SQLiteStatement prepare(const std::string& sql);
    // A one-off statement, finalized when the handle goes (schema inspection).
    SQLiteStatement prepareOnce(std::string_view sql);

    int64_t lastInsertRowid() const;
    int changes() const;
    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
    struct Cached {
        sqlite3_stmt* stmt = nullptr;
        std::unique_ptr<bool> inUse = std::make_unique<bool>(false);
    };
    std::unordered_map<std::string, Cached> cache_;
};

}  // namespace coredata
