#pragma once
// The platform's keyed archives of one shape: a binary property list ("bplist00") whose root object
// is a set of URLs, laid out as the keyed archiver lays it out ("$archiver", "$version", "$top" with
// "root", "$objects" with "$null" first, an NSSet or NSMutableSet whose "NS.objects" are NSURL
// objects with a null "NS.base" and their text in "NS.relative").
//
// The reader is for files that outside hands may have touched: it takes that shape only, refuses
// bytes past a size, objects past a count and nesting past a depth, checks every offset and
// reference before following it, takes an object for its place in the file (however many numbers
// name it), never visits a container twice (no cycles, no blow-up), makes each object once however
// often it is named, looks into each dictionary once, and refuses to make more than a few times the
// bytes it was given; running out of memory while reading is a refusal too.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

class NSKeyedArchiver {
public:
    // The archive of the URLs (absolute texts, written in this order of the set).
    static std::string archivedDataWithURLSet(const std::set<std::string>& urls);
};

class NSKeyedUnarchiver {
public:
    static constexpr std::size_t kMaximumBytes = 4u * 1024 * 1024;
    static constexpr std::size_t kMaximumObjects = 100000;
    static constexpr int kMaximumDepth = 16;
    // Bytes the reader may make (objects, the elements of containers, text, what it keeps to find
    // them again, and the set it hands back) per byte of the archive.
    static constexpr std::size_t kBuiltBytesPerArchiveByte = 32;

    // The set of URL texts; no value, and the fault in words in `reason`, when the bytes are not a
    // keyed archive of that shape or a URL in it is not well formed.
    static std::optional<std::set<std::string>> unarchiveURLSetWithData(std::string_view data, std::string* reason = nullptr);
};
