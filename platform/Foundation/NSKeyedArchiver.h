#pragma once
// The platform's keyed archives of one shape: a binary property list ("bplist00") whose root object
// is a set of URLs, laid out as the keyed archiver lays it out ("$archiver", "$version", "$top" with
// "root", "$objects" with "$null" first, an NSSet or NSMutableSet whose "NS.objects" are NSURL
// objects with a null "NS.base" and their text in "NS.relative").
//
// The reader is for files that outside hands may have touched: it takes that shape only, refuses
// bytes past a size, objects past a count and nesting past a depth, checks every offset and
// reference before following it, never visits a container twice (no cycles, no blow-up), makes
// each object once however often it is named, and refuses to make more text than a few times the
// bytes it was given.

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
    // Bytes of text the reader may make, decoded and copied out, per byte of the archive.
    static constexpr std::size_t kTextBytesPerArchiveByte = 4;

    // The set of URL texts; no value, and the fault in words in `reason`, when the bytes are not a
    // keyed archive of that shape or a URL in it is not well formed.
    static std::optional<std::set<std::string>> unarchiveURLSetWithData(std::string_view data, std::string* reason = nullptr);
};
