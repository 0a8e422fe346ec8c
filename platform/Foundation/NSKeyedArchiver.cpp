/*
 * Writes and reads a set of URL strings as a keyed archive in the binary property list form.
 * archive lays out the archiver's object table with Writer, which collects a flat list of objects
 * and serialises it with its offset table and trailer. unarchive has Reader build a Node tree from
 * the top object, then follows $top, $objects, UIDs and class names through field, dereference and
 * className to check the archive's shape and collect the URL texts. Reader bounds reading by a
 * byte budget proportional to the input's size, a depth limit and a rule that each container is
 * reached once; any breach throws Fault, which unarchive turns into a reason string.
 */
#include "Foundation/NSKeyedArchiver.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <unordered_set>
#include <variant>
#include <vector>

#include "Foundation/NSURL.h"
#include "Foundation/UTF8.h"

// Named: the library may be compiled in batches, where anonymous helpers of other files meet these.
namespace keyed_archive {

constexpr std::string_view kMagic = "bplist00";
// The trailer is 6 unused bytes, the offset size, the reference size, then three 8-byte big-endian
// numbers: object count, top object and offset table position.
constexpr std::size_t kTrailerSize = 32;
// Reading accepts only this exact $version.
constexpr uint64_t kArchiveVersion = 100000;

// ---------------------------------------------------------------------------------------------
// Writing

struct UID {
    // An index into the archive's $objects array, not into the writer's flat table.
    uint64_t value;
};

// One object of the flat table the binary form is: a number, a text, a UID, or a container of
// references to other objects of the table.
struct Object {
    enum Kind { Integer, Text, Uid, Array, Dictionary } kind;
    uint64_t number = 0;
    std::string text;
    // Keys come first and values after, so a dictionary of n entries has 2n refs and encode writes
    // n as its count.
    std::vector<std::size_t> refs;  // arrays: items; dictionaries: keys, then values
};

class Writer {
public:
    // Each adder appends one object and returns its index in the table, the number that refs and
    // the trailer's top hold. Integers and UIDs are never shared: each call adds a new object.
    std::size_t integer(uint64_t v) { return add({Object::Integer, v, {}, {}}); }
    std::size_t text(std::string s) {
        // Keys and class names come again and again: each text once.
        if (auto found = texts_.find(s); found != texts_.end()) return found->second;
        const std::size_t index = add({Object::Text, 0, s, {}});
        texts_.emplace(std::move(s), index);
        return index;
    }
    std::size_t uid(uint64_t v) { return add({Object::Uid, v, {}, {}}); }
    std::size_t array(std::vector<std::size_t> items) { return add({Object::Array, 0, {}, std::move(items)}); }
    // Key names go through text, so a name repeated across dictionaries is stored once.
    std::size_t dictionary(const std::vector<std::pair<std::string, std::size_t>>& entries) {
        std::vector<std::size_t> refs;
        for (const auto& entry : entries) refs.push_back(text(entry.first));
        for (const auto& entry : entries) refs.push_back(entry.second);
        return add({Object::Dictionary, 0, {}, std::move(refs)});
    }
    // Reserves a place filled later (the top object is written first by convention).
    std::size_t reserve() { return add({Object::Integer, 0, {}, {}}); }
    // Replaces the placeholder at a reserved index, which keeps the early position it was given.
    void fill(std::size_t index, Object object) { objects_[index] = std::move(object); }
    // Builds a dictionary like dictionary but returns it instead of adding it, so it can go into a
    // reserved slot while its keys and children sit at later indices.
    Object makeDictionary(const std::vector<std::pair<std::string, std::size_t>>& entries) {
        std::vector<std::size_t> refs;
        for (const auto& entry : entries) refs.push_back(text(entry.first));
        for (const auto& entry : entries) refs.push_back(entry.second);
        return {Object::Dictionary, 0, {}, std::move(refs)};
    }

    std::string data(std::size_t top) const {
        // References are as wide as the object count needs: 200 objects give 1 byte, 300 give 2.
        const std::size_t refSize = objects_.size() < 0x100 ? 1 : objects_.size() < 0x10000 ? 2 : 4;
        std::string out(kMagic);
        std::vector<uint64_t> offsets;
        for (const auto& object : objects_) {
            offsets.push_back(out.size());
            encode(out, object, refSize);
        }
        const uint64_t tableOffset = out.size();
        // Every object's offset is below tableOffset, so a width chosen for tableOffset holds them
        // all; a table starting at 0x1234 gives 2-byte entries.
        const std::size_t offsetSize = tableOffset < 0x100 ? 1 : tableOffset < 0x10000 ? 2 : tableOffset < 0x100000000ull ? 4 : 8;
        for (uint64_t offset : offsets) bigEndian(out, offset, offsetSize);
        out.append(6, '\0');
        out.push_back(static_cast<char>(offsetSize));
        out.push_back(static_cast<char>(refSize));
        bigEndian(out, objects_.size(), 8);
        bigEndian(out, top, 8);
        bigEndian(out, tableOffset, 8);
        return out;
    }

private:
    std::size_t add(Object object) {
        objects_.push_back(std::move(object));
        return objects_.size() - 1;
    }
    static void bigEndian(std::string& out, uint64_t value, std::size_t size) {
        for (std::size_t i = size; i-- > 0;) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
    // Counts under 15 sit in the marker's low nibble; larger ones set it to 0xF and follow with an
    // integer object, so a 20-character ASCII text starts 0x5F 0x10 0x14.
    static void marker(std::string& out, uint8_t high, std::size_t count) {
        if (count < 15) {
            out.push_back(static_cast<char>(high | count));
            return;
        }
        out.push_back(static_cast<char>(high | 0x0f));
        encodeInteger(out, count);
    }
    // The marker's low nibble is the base-2 log of the width: 0x10 for 1 byte up to 0x13 for 8.
    static void encodeInteger(std::string& out, uint64_t v) {
        if (v < 0x100) out.push_back('\x10'), bigEndian(out, v, 1);
        else if (v < 0x10000) out.push_back('\x11'), bigEndian(out, v, 2);
        else if (v < 0x100000000ull) out.push_back('\x12'), bigEndian(out, v, 4);
        else out.push_back('\x13'), bigEndian(out, v, 8);
    }
    static void encode(std::string& out, const Object& object, std::size_t refSize) {
        switch (object.kind) {
        case Object::Integer: encodeInteger(out, object.number); break;
        case Object::Uid: {
            // The marker's low nibble is the width less one; widths of 1, 2 and 4 bytes are made,
            // and the reader accepts up to 4.
            const std::size_t size = object.number < 0x100 ? 1 : object.number < 0x10000 ? 2 : 4;
            out.push_back(static_cast<char>(0x80 | (size - 1)));
            bigEndian(out, object.number, size);
            break;
        }
        case Object::Text: {
            bool ascii = true;
            // Pure ASCII is written byte for byte under 0x5, the only kind the reader takes there;
            // any byte of 0x80 or more sends the whole text to UTF-16 under 0x6, counted in 16-bit
            // units.
            for (unsigned char c : object.text) ascii = ascii && c < 0x80;
            if (ascii) {
                marker(out, 0x50, object.text.size());
                out += object.text;
                break;
            }
            std::u16string units = utf16(object.text);
            marker(out, 0x60, units.size());
            for (char16_t unit : units) bigEndian(out, unit, 2);
            break;
        }
        case Object::Array:
            marker(out, 0xA0, object.refs.size());
            for (std::size_t ref : object.refs) bigEndian(out, ref, refSize);
            break;
        case Object::Dictionary:
            marker(out, 0xD0, object.refs.size() / 2);
            for (std::size_t ref : object.refs) bigEndian(out, ref, refSize);
            break;
        }
    }
    // The lead byte gives the sequence length and its payload bits; each following byte adds six
    // more. Code points above U+FFFF become a surrogate pair: U+1F600 less 0x10000 is 0xF600,
    // giving 0xD83D and 0xDE00.
    static std::u16string utf16(const std::string& text) {
        std::u16string out;
        for (std::size_t i = 0; i < text.size();) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            char32_t cp;
            std::size_t n;
            if (c < 0x80) cp = c, n = 1;
            else if ((c >> 5) == 6) cp = c & 0x1f, n = 2;
            else if ((c >> 4) == 14) cp = c & 0x0f, n = 3;
            else cp = c & 0x07, n = 4;
            for (std::size_t k = 1; k < n && i + k < text.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
            i += n;
            if (cp >= 0x10000) {
                cp -= 0x10000;
                out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
                out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3ff)));
            } else {
                out.push_back(static_cast<char16_t>(cp));
            }
        }
        return out;
    }

    // In table order: the index of each entry is its object number.
    std::vector<Object> objects_;
    // Maps each text already written to its index, for text to reuse.
    std::map<std::string, std::size_t> texts_;
};

// ---------------------------------------------------------------------------------------------
// Reading

// The keys of the archive's shape.
enum Key : std::size_t { Archiver, Version, Objects, Top, Root, Class, ClassName, SetObjects, Base, Relative, kKeyCount };
// Indexed by Key, so the order of these names must match the enum's.
constexpr std::array<std::string_view, kKeyCount> kKeyNames{"$archiver", "$version",   "$objects", "$top",    "root",
                                                            "$class",    "$classname", "NS.objects", "NS.base", "NS.relative"};

struct Node;
using NodePtr = std::shared_ptr<Node>;
struct Node {
    // The monostate is the null object (marker 0x00); dictionaries keep their entries as key and
    // value pairs in file order.
    std::variant<std::monostate, uint64_t, std::string, UID, std::vector<NodePtr>, std::vector<std::pair<NodePtr, NodePtr>>> value;
    // A dictionary's values under the keys above, gathered when it is first looked into.
    std::unique_ptr<std::array<NodePtr, kKeyCount>> fields;
};

// Thrown for every malformed or over-large input; unarchive catches it and reports its message as
// the reason.
struct Fault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An object made: the node and the counts and links its shared pointer keeps beside it.
constexpr std::size_t kNodeCost = sizeof(Node) + 2 * sizeof(void*);

class Reader {
public:
    // The budget is fixed once, as kBuiltBytesPerArchiveByte times the input's length, before
    // anything is read.
    explicit Reader(std::string_view data)
        : data_(data), budget_(NSKeyedUnarchiver::kBuiltBytesPerArchiveByte * data.size()) {
        if (data.size() > NSKeyedUnarchiver::kMaximumBytes) throw Fault("larger than the archive limit");
        if (data.size() < kMagic.size() + kTrailerSize || data.substr(0, kMagic.size()) != kMagic)
            throw Fault("not a binary property list");
        const std::size_t trailer = data.size() - kTrailerSize;
        offsetSize_ = byte(trailer + 6);
        refSize_ = byte(trailer + 7);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) throw Fault("bad trailer sizes");
        count_ = number(trailer + 8, 8);
        top_ = number(trailer + 16, 8);
        tableOffset_ = number(trailer + 24, 8);
        if (count_ == 0 || count_ > NSKeyedUnarchiver::kMaximumObjects) throw Fault("object count out of bounds");
        if (top_ >= count_) throw Fault("top object out of bounds");
        // The table must begin after the magic, end before the trailer and hold count_ entries;
        // dividing instead of multiplying keeps count_ times offsetSize_ from being formed. With
        // the trailer at 100, a table at 90 and 2-byte entries, there is room for 5.
        if (tableOffset_ < kMagic.size() || tableOffset_ > trailer || (trailer - tableOffset_) / offsetSize_ < count_)
            throw Fault("offset table out of bounds");
        // Runs after the table's bounds are checked, so reading every entry stays inside the data.
        numberPlaces();
        built_.resize(count_);
        entered_.resize(count_);
    }

    NodePtr top() { return object(top_, 0); }

    // Everything made from the archive (objects, the elements of containers, text, and what the
    // caller gathers and copies out) is paid for from one budget set by the archive's size, before
    // it is made: a few bytes of references may name much, and whatever names it, reading must not
    // outgrow the file many times over.
    void spend(std::size_t bytes) {
        // Checked before the subtraction, so the budget never wraps and the throw comes before the
        // allocation it pays for.
        if (bytes > budget_) throw Fault("it would make far more than its size allows");
        budget_ -= bytes;
    }

private:
    uint8_t byte(uint64_t at) const {
        if (at >= data_.size()) throw Fault("read past the end");
        return static_cast<uint8_t>(data_[at]);
    }
    uint64_t number(uint64_t at, std::size_t size) const {
        // Written so that at + size is never computed, and cannot wrap.
        if (at > data_.size() || size > data_.size() - at) throw Fault("read past the end");
        uint64_t v = 0;
        for (std::size_t i = 0; i < size; ++i) v = (v << 8) | static_cast<uint8_t>(data_[at + i]);
        return v;
    }
    uint64_t offsetOf(uint64_t ref) const {
        if (ref >= count_) throw Fault("reference out of bounds");
        const uint64_t offset = number(tableOffset_ + ref * offsetSize_, offsetSize_);
        // An object must start after the magic and before the offset table.
        if (offset < kMagic.size() || offset >= tableOffset_) throw Fault("object offset out of bounds");
        return offset;
    }
    // An object is its place in the file, not its number: the offset table may give one place many
    // numbers, and whatever is made of that place is kept under the lowest of them. A table in the
    // order of the places, as writers lay it out, gives each its own.
    void numberPlaces() {
        // Offsets for numbers 0, 1 and 2 of 8, 20 and 8 are not increasing; sorted as (8,0),
        // (8,2), (20,1) they give place_ 0, 1, 0, so numbers 0 and 2 share place 0. Equal
        // neighbouring offsets also end the ordered check.
        uint64_t previous = 0;
        bool ordered = true;
        for (uint64_t ref = 0; ref < count_ && ordered; ++ref) {
            const uint64_t offset = number(tableOffset_ + ref * offsetSize_, offsetSize_);
            ordered = ref == 0 || offset > previous;
            previous = offset;
        }
        if (ordered) return;
        std::vector<std::pair<uint64_t, uint64_t>> byPlace(count_);
        for (uint64_t ref = 0; ref < count_; ++ref) byPlace[ref] = {number(tableOffset_ + ref * offsetSize_, offsetSize_), ref};
        std::sort(byPlace.begin(), byPlace.end());
        place_.resize(count_);
        for (std::size_t i = 0; i < byPlace.size(); ++i)
            place_[byPlace[i].second] = i > 0 && byPlace[i].first == byPlace[i - 1].first ? place_[byPlace[i - 1].second] : byPlace[i].second;
    }
    uint64_t placeOf(uint64_t ref) const { return place_.empty() ? ref : place_[ref]; }
    // The count of a container or text: the low nibble, or an integer object after the marker.
    uint64_t length(uint8_t marker, uint64_t& at) const {
        const uint64_t low = marker & 0x0f;
        if (low != 0x0f) return low;
        const uint8_t intMarker = byte(at);
        if ((intMarker & 0xf0) != 0x10 || (intMarker & 0x0f) > 3) throw Fault("bad length");
        const std::size_t size = std::size_t{1} << (intMarker & 0x0f);
        const uint64_t v = number(at + 1, size);
        at += 1 + size;
        return v;
    }
    // Room for `count` items of `size` bytes from `at`, before the offset table.
    void fits(uint64_t at, uint64_t count, uint64_t size) const {
        // Division again keeps count times size from being formed; an empty object at the table's
        // edge passes.
        if (at > tableOffset_ || count > (tableOffset_ - at) / size) throw Fault("object runs past its bounds");
    }

    // Depth is checked first, so a chain of nested containers fails at kMaximumDepth before
    // anything is spent on the next level.
    NodePtr object(uint64_t ref, int depth) {
        if (depth > NSKeyedUnarchiver::kMaximumDepth) throw Fault("nested too deeply");
        uint64_t at = offsetOf(ref);
        const uint64_t place = placeOf(ref);
        // A text, number or UID named again is the one already made; a container is never named twice.
        if (built_[place]) return built_[place];
        const uint8_t marker = byte(at++);
        // Paid before make_shared, so the throw comes before the allocation.
        spend(kNodeCost);
        auto node = std::make_shared<Node>();
        switch (marker >> 4) {
        case 0x0:
            // In this nibble only 0x00, the null object, is accepted.
            if (marker != 0x00) throw Fault("unexpected object kind");
            break;
        case 0x1: {
            if ((marker & 0x0f) > 3) throw Fault("bad integer size");
            const std::size_t size = std::size_t{1} << (marker & 0x0f);
            fits(at, size, 1);
            node->value = number(at, size);
            break;
        }
        case 0x5: {
            const uint64_t n = length(marker, at);
            fits(at, n, 1);
            // The text's n bytes are paid before the copy is made.
            spend(n);
            std::string text(data_.substr(at, n));
            for (unsigned char c : text)
                if (c >= 0x80) throw Fault("text is not ASCII");
            node->value = std::move(text);
            break;
        }
        case 0x6: {
            const uint64_t n = length(marker, at);
            fits(at, n, 2);
            // No more than three bytes of UTF-8 for a unit of UTF-16.
            spend(3 * n);
            std::string text;
            for (uint64_t i = 0; i < n; ++i) {
                char32_t unit = static_cast<char32_t>(number(at + 2 * i, 2));
                // A high surrogate with a unit after it must pair with a low one: 0xD83D 0xDE00
                // gives 0x1F600. A lone low surrogate, or a high one in the last unit, throws.
                if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < n) {
                    const char32_t low = static_cast<char32_t>(number(at + 2 * (i + 1), 2));
                    if (low < 0xDC00 || low >= 0xE000) throw Fault("broken surrogate pair");
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                } else if (unit >= 0xD800 && unit < 0xE000) {
                    throw Fault("broken surrogate pair");
                }
                UTF8::appendCodePoint(text, unit);
            }
            node->value = std::move(text);
            break;
        }
        case 0x8: {
            // Widths of 1 to 4 bytes are read; the low nibble is the width less one.
            const std::size_t size = (marker & 0x0f) + 1;
            if (size > 4) throw Fault("bad UID size");
            fits(at, size, 1);
            node->value = UID{number(at, size)};
            break;
        }
        case 0xA: {
            const uint64_t n = length(marker, at);
            fits(at, n, refSize_);
            // Marked before the children are read, so a container that reaches itself, or is
            // reached a second time from anywhere, throws instead of recursing or being built
            // twice.
            enter(place);
            spend(n * sizeof(NodePtr));
            std::vector<NodePtr> items;
            items.reserve(n);
            for (uint64_t i = 0; i < n; ++i) items.push_back(object(number(at + i * refSize_, refSize_), depth + 1));
            node->value = std::move(items);
            return node;
        }
        case 0xD: {
            const uint64_t n = length(marker, at);
            // Caps the entry count by the object count before the key and value references are
            // bounded.
            if (n > count_) throw Fault("dictionary larger than the archive");
            fits(at, 2 * n, refSize_);
            enter(place);
            spend(n * sizeof(std::pair<NodePtr, NodePtr>));
            std::vector<std::pair<NodePtr, NodePtr>> entries;
            entries.reserve(n);
            for (uint64_t i = 0; i < n; ++i) {
                // Key i is the i-th reference and its value the (n + i)-th, matching the writer's
                // keys-then-values layout.
                auto key = object(number(at + i * refSize_, refSize_), depth + 1);
                auto value = object(number(at + (n + i) * refSize_, refSize_), depth + 1);
                entries.emplace_back(std::move(key), std::move(value));
            }
            node->value = std::move(entries);
            return node;
        }
        default: throw Fault("unexpected object kind");
        }
        // Only scalars are cached; the container cases returned earlier, and enter forbids
        // reaching them again.
        built_[place] = node;
        return node;
    }
    void enter(uint64_t place) {
        if (entered_[place]) throw Fault("a container is referenced twice");
        entered_[place] = true;
    }

    std::string_view data_;
    std::size_t offsetSize_ = 0;
    std::size_t refSize_ = 0;
    uint64_t count_ = 0;
    uint64_t top_ = 0;
    uint64_t tableOffset_ = 0;
    // Empty when the offset table is in order: each number is then its own place.
    std::vector<uint64_t> place_;  // by number, when some place has several
    std::vector<NodePtr> built_;   // by place
    std::vector<bool> entered_;    // by place
    std::size_t budget_;
};

const std::vector<NodePtr>& asArray(const NodePtr& node, const char* what) {
    auto* a = std::get_if<std::vector<NodePtr>>(&node->value);
    if (!a) throw Fault(std::string(what) + " is not an array");
    return *a;
}

const std::string& asText(const NodePtr& node, const char* what) {
    auto* s = std::get_if<std::string>(&node->value);
    if (!s) throw Fault(std::string(what) + " is not a text");
    return *s;
}

// The value under a key of the archive's shape. Each dictionary is gone through once, the first
// time it is looked into: every member of a set may name one wide dictionary, and every URL names
// its class.
const NodePtr& field(Reader& reader, const NodePtr& node, Key key, const char* what) {
    if (!node->fields) {
        auto* dictionary = std::get_if<std::vector<std::pair<NodePtr, NodePtr>>>(&node->value);
        if (!dictionary) throw Fault(std::string(what) + " is not a dictionary");
        // The lookup array is paid for before it is made, once per dictionary.
        reader.spend(sizeof(*node->fields));
        auto fields = std::make_unique<std::array<NodePtr, kKeyCount>>();
        for (const auto& [k, v] : *dictionary) {
            const auto* name = std::get_if<std::string>(&k->value);
            // Keys that are not texts cannot name a field of the shape and are passed over.
            if (!name) continue;
            // Of equal keys, the first counts.
            for (std::size_t i = 0; i < kKeyCount; ++i)
                if (!(*fields)[i] && *name == kKeyNames[i]) (*fields)[i] = v;
        }
        node->fields = std::move(fields);
    }
    const NodePtr& value = (*node->fields)[key];
    // The throw names the key that was looked for, which becomes the reason.
    if (!value) throw Fault("missing key " + std::string(kKeyNames[key]));
    return value;
}

// The object of the archive's table that a UID names.
const NodePtr& dereference(const std::vector<NodePtr>& objects, const NodePtr& uid, const char* what) {
    auto* u = std::get_if<UID>(&uid->value);
    if (!u) throw Fault(std::string(what) + " is not a UID");
    if (u->value >= objects.size()) throw Fault(std::string(what) + " points past the objects");
    return objects[u->value];
}

// Follows $class to the class dictionary and returns its $classname text.
const std::string& className(Reader& reader, const std::vector<NodePtr>& objects, const NodePtr& object, const char* what) {
    const NodePtr& classObject = dereference(objects, field(reader, object, Class, what), "$class");
    return asText(field(reader, classObject, ClassName, "class"), "$classname");
}

// With two URLs the UIDs are 0 $null, 1 the set, 2 and 4 the URL dictionaries, 3 and 5 their
// texts, 6 the URL class and 7 the set class, matching urlClassUID = 2 + 2 * 2. The set is ordered
// and unique, so members come in sorted order without repeats.
std::string archive(const std::set<std::string>& urls) {
    Writer writer;
    // The archiver's table: $null, the set, each URL and its text, then the two classes.
    std::vector<std::size_t> archive;  // writer indices of the archive's objects, in UID order
    // Reserved first so the top object is number 0 of the flat table; the set is reserved so it
    // keeps UID 1 while its members are written after it.
    const std::size_t top = writer.reserve();
    archive.push_back(writer.text("$null"));
    const std::size_t setSlot = writer.reserve();
    archive.push_back(setSlot);
    const uint64_t urlClassUID = 2 + 2 * urls.size();
    const uint64_t setClassUID = urlClassUID + 1;
    std::vector<std::size_t> members;
    // Each URL dictionary takes UID next and its text next + 1.
    uint64_t next = 2;
    for (const auto& url : urls) {
        members.push_back(writer.uid(next));
        archive.push_back(writer.dictionary(
            {{"$class", writer.uid(urlClassUID)}, {"NS.base", writer.uid(0)}, {"NS.relative", writer.uid(next + 1)}}));
        archive.push_back(writer.text(url));
        next += 2;
    }
    archive.push_back(writer.dictionary({{"$classes", writer.array({writer.text("NSURL"), writer.text("NSObject")})},
                                         {"$classname", writer.text("NSURL")}}));
    archive.push_back(writer.dictionary(
        {{"$classes", writer.array({writer.text("NSMutableSet"), writer.text("NSSet"), writer.text("NSObject")})},
         {"$classname", writer.text("NSMutableSet")}}));
    // The set's dictionary can be made only now, with the members' UIDs gathered and the class UID
    // known.
    writer.fill(setSlot, writer.makeDictionary({{"$class", writer.uid(setClassUID)}, {"NS.objects", writer.array(members)}}));
    writer.fill(top, writer.makeDictionary({{"$archiver", writer.text("NSKeyedArchiver")},
                                            {"$objects", writer.array(archive)},
                                            {"$top", writer.dictionary({{"root", writer.uid(1)}})},
                                            {"$version", writer.integer(kArchiveVersion)}}));
    return writer.data(top);
}

// Checks the shape in order: archiver name, version, $objects with $null first, then the root and
// its class, then each member. Any failure yields no value and, when reason is given, the message.
std::optional<std::set<std::string>> unarchive(std::string_view data, std::string* reason) {
    try {
        Reader reader(data);
        const NodePtr top = reader.top();
        if (asText(field(reader, top, Archiver, "the top object"), "$archiver") != "NSKeyedArchiver") throw Fault("not a keyed archive");
        auto* version = std::get_if<uint64_t>(&field(reader, top, Version, "the top object")->value);
        if (!version || *version != kArchiveVersion) throw Fault("unknown archive version");
        const auto& objects = asArray(field(reader, top, Objects, "the top object"), "$objects");
        if (objects.empty() || asText(objects[0], "the first object") != "$null") throw Fault("no $null object");
        const NodePtr& root = dereference(objects, field(reader, field(reader, top, Top, "the top object"), Root, "$top"), "root");
        const std::string& rootClass = className(reader, objects, root, "the root object");
        if (rootClass != "NSSet" && rootClass != "NSMutableSet") throw Fault("the root object is a " + rootClass + ", not a set");
        std::set<std::string> urls;
        std::unordered_set<const Node*> taken;
        for (const auto& member : asArray(field(reader, root, SetObjects, "the root object"), "NS.objects")) {
            const NodePtr& url = dereference(objects, member, "a set member");
            if (className(reader, objects, url, "a set member") != "NSURL") throw Fault("a set member is not a URL");
            // Compared by node, so a base counts as none only when it is the very object at
            // $objects index 0, or a table entry at the same place, which the Reader builds once.
            if (dereference(objects, field(reader, url, Base, "a set member"), "NS.base") != objects[0]) throw Fault("a URL with a base");
            const NodePtr& relative = dereference(objects, field(reader, url, Relative, "a set member"), "NS.relative");
            const std::string& text = asText(relative, "a URL's text");
            // Members naming the same text object are skipped before the check and the budget; two
            // distinct text objects with equal text both pay, and the set keeps one copy.
            if (taken.count(relative.get())) continue;  // one text named by several members
            if (!NSURL::URLWithString(text)) throw Fault("a URL that is not well formed");
            // The copy and what the sets keep of it.
            reader.spend(text.size() + 8 * sizeof(void*));
            taken.insert(relative.get());
            urls.insert(text);
        }
        return urls;
    } catch (const Fault& fault) {
        if (reason) *reason = fault.what();
    } catch (const std::bad_alloc&) {
        // Bounded as reading is, the memory may still run out: the file is as unreadable as a damaged one.
        if (reason) *reason = "out of memory while reading it";
    }
    return std::nullopt;
}

}  // namespace keyed_archive

// Both entry points only forward to the functions above.
std::string NSKeyedArchiver::archivedDataWithURLSet(const std::set<std::string>& urls) { return keyed_archive::archive(urls); }

std::optional<std::set<std::string>> NSKeyedUnarchiver::unarchiveURLSetWithData(std::string_view data, std::string* reason) {
    return keyed_archive::unarchive(data, reason);
}
