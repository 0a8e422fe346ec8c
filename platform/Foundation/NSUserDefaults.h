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

#include "Foundation/Value.h"

class NSUserDefaults {
public:
    static std::shared_ptr<NSUserDefaults> standardUserDefaults();
    // Forgets the shared instance; the next standardUserDefaults() reads the file of the current
    // data root afresh (tests, after pointing the root elsewhere).
    static void resetStandardUserDefaults();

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
