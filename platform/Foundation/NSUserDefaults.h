#pragma once
// The user's stored choices: a dictionary of values kept in one property-list file,
// <root>/Library/Preferences/<bundle identifier>.plist.
//
// Every change is written through to the file at once (atomically: a temporary file renamed over
// the old one), so nothing is lost when the process ends without `synchronize`. A file that cannot
// be read is reported on standard error, copied aside as "<name>.corrupt" (then ".corrupt-2" …)
// and left in place until the next change replaces it; the defaults start empty. Something that is
// not a regular file of sensible size (a link, a FIFO, a device) is never opened through: it is
// moved aside under the same names. Safe to use from any thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Foundation/Value.h"

class NSUserDefaults {
public:
    static std::shared_ptr<NSUserDefaults> standardUserDefaults();
    // Forgets the shared instance; the next standardUserDefaults() reads the file of the current
    // data root afresh (tests, after pointing the root elsewhere).
    static void resetStandardUserDefaults();
    // The file of the standard defaults: <data root>/Library/Preferences/<bundle identifier>.plist.
    static std::filesystem::path standardFilePath();

    // What became of the temporary files that ended processes' writes of a defaults file left.
    struct EndedWrites {
        // Deleted: the file they were written for is there.
        std::vector<std::filesystem::path> removed;
        // Moved into the missing file's place: a whole property list that a kill kept from its rename.
        std::vector<std::filesystem::path> movedIntoPlace;
        // Not a whole property list, or a second one for a place just filled: each one and the name it
        // is kept under beside the file, which no start touches.
        std::vector<std::pair<std::filesystem::path, std::filesystem::path>> keptAside;
        // Left where they are: something not a regular file in the file's place, or a failed move.
        std::vector<std::filesystem::path> stayed;
    };
    // Settles the temporary files beside `file` that another process's write of it left (see
    // NSFileManager::temporaryFileOwner) and says so on standard error. A file's name proves only
    // that it was never renamed: it goes only where the file it was written for is there; when that
    // file is missing it takes its place if it holds a whole dictionary, and is kept aside if not.
    // Nothing else in the folder is touched, and links are never followed. For start-up, once this
    // process holds the data root and before the defaults are first read.
    static EndedWrites settleEndedWrites(const std::filesystem::path& file);

    explicit NSUserDefaults(std::filesystem::path file);

    std::optional<Value> objectForKey(std::string_view key) const;
    // Storing null removes the key. A value a property list cannot hold (see
    // NSPropertyListSerialization) is refused with a message on standard error, and the stored
    // value stays as it was.
    void setObjectForKey(const Value& value, std::string_view key);
    void removeObjectForKey(std::string_view key);

    // A string, or a number as its text; else no value.
    std::optional<std::string> stringForKey(std::string_view key) const;
    // false / 0 when absent; numbers, booleans and strings ("YES", "1") convert as Value's
    // lenient readings do.
    bool boolForKey(std::string_view key) const;
    int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    std::optional<NSData> dataForKey(std::string_view key) const;
    std::optional<Value::Array> arrayForKey(std::string_view key) const;
    std::optional<Value::Dictionary> dictionaryForKey(std::string_view key) const;

    void setBoolForKey(bool value, std::string_view key) { setObjectForKey(Value(value), key); }
    void setIntegerForKey(int64_t value, std::string_view key) { setObjectForKey(Value(value), key); }
    void setDoubleForKey(double value, std::string_view key) { setObjectForKey(Value(value), key); }

    Value::Dictionary dictionaryRepresentation() const;

    // Writes the file again when an earlier write failed; true when the file holds every change.
    bool synchronize();

    const std::filesystem::path& filePath() const { return file_; }

private:
    void load();
    bool writeLocked();

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    Value::Dictionary values_;
    bool dirty_ = false;
};
