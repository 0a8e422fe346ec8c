#pragma once
// XML property lists to and from values (libxml2 underneath): Info.plist, plug-in tables, user
// defaults. Only the XML form is read and written; a binary property list is refused with an error.
//
// A property list has no null: writing a value that holds one fails, as does a string or key that
// XML cannot carry (invalid UTF-8, control characters other than tab and line breaks), so that
// nothing is ever written that could not be read back.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/NSError.h"
#include "Foundation/Value.h"

class NSPropertyListSerialization {
public:
    static constexpr int kMaximumDepth = 512;

    // No value, and an error (NSCocoaErrorDomain, NSPropertyListReadCorruptError) naming the line
    // and the fault, when the bytes are not a property list.
    static std::optional<Value> propertyListWithData(std::string_view data, NSError* error = nullptr);
    // The same for a file; a file that cannot be read gives NSFileReadNoSuchFileError or
    // NSFileReadUnknownError.
    static std::optional<Value> propertyListWithContentsOfFile(const std::filesystem::path& path,
                                                               NSError* error = nullptr);
    // The XML text, or no value and NSPropertyListWriteInvalidError naming the offending entry.
    static std::optional<std::string> dataWithPropertyList(const Value& value, NSError* error = nullptr);
};
