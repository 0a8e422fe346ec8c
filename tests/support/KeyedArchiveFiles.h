#pragma once
// Keyed archives of a set of URLs built object by object, for shapes the app never writes: one
// wide URL dictionary named by every member of the set, something more under the top dictionary,
// one place in the file given many object numbers.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace folivo::test {

// A binary property list; every object number is a place in the objects' bytes, and several
// numbers may name one place.
class BinaryPlistBuilder {
public:
    explicit BinaryPlistBuilder(std::size_t refSize) : refSize_(refSize) {}

    // A number for an object whose bytes come later (`set`).
    std::size_t reserve() {
        places_.push_back({bodies_.size(), 0});
        bodies_.emplace_back();
        return places_.size() - 1;
    }
    void set(std::size_t number, std::string bytes) { bodies_[places_[number].body] = std::move(bytes); }
    std::size_t add(std::string bytes) {
        const std::size_t number = reserve();
        set(number, std::move(bytes));
        return number;
    }
    // Another number for the place `at` bytes into the object `number`.
    std::size_t name(std::size_t number, std::size_t at = 0) {
        places_.push_back({places_[number].body, places_[number].at + at});
        return places_.size() - 1;
    }
    std::size_t count() const { return places_.size(); }

    std::string array(const std::vector<std::size_t>& items) const { return marker(0xA0, items.size()) + refs(items); }
    std::string dictionary(const std::vector<std::size_t>& keys, const std::vector<std::size_t>& values) const {
        return marker(0xD0, keys.size()) + refs(keys) + refs(values);
    }
    static std::string text(const std::string& s) { return marker(0x50, s.size()) + s; }
    static std::string uid(std::uint64_t v) { return "\x81" + bigEndian(v, 2); }
    static std::string integer(std::uint64_t v) { return "\x12" + bigEndian(v, 4); }

    std::string data(std::size_t top) const {
        std::string out = "bplist00";
        std::vector<std::size_t> starts;
        for (const auto& body : bodies_) {
            starts.push_back(out.size());
            out += body;
        }
        const std::size_t table = out.size();
        for (const auto& place : places_) out += bigEndian(starts[place.body] + place.at, 4);
        out.append(6, '\0');
        out.push_back(4);
        out.push_back(static_cast<char>(refSize_));
        return out + bigEndian(places_.size(), 8) + bigEndian(top, 8) + bigEndian(table, 8);
    }

private:
    static std::string bigEndian(std::uint64_t v, std::size_t size) {
        std::string out;
        for (std::size_t i = size; i-- > 0;) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
        return out;
    }
    static std::string marker(unsigned high, std::size_t count) {
        if (count < 15) return std::string(1, static_cast<char>(high | count));
        return std::string(1, static_cast<char>(high | 0x0f)) + "\x12" + bigEndian(count, 4);
    }
    std::string refs(const std::vector<std::size_t>& items) const {
        std::string out;
        out.reserve(items.size() * refSize_);
        for (std::size_t item : items) out += bigEndian(item, refSize_);
        return out;
    }

    struct Place {
        std::size_t body;
        std::size_t at;
    };
    std::size_t refSize_;
    std::vector<std::string> bodies_;
    std::vector<Place> places_;
};

struct URLSetArchive {
    std::string url = "x-objectstore://S/Document/p7";
    std::size_t refSize = 2;
    std::size_t members = 1;        // every member names the one URL
    std::size_t keysBeforeURL = 0;  // one key again and again in the URL's dictionary, before its own
    // Made in the same table, under one more key of the top dictionary; nothing when empty.
    std::function<std::size_t(BinaryPlistBuilder&)> more = nullptr;
};

// A keyed archive whose root is a set of the one URL.
inline std::string urlSetArchive(const URLSetArchive& shape) {
    using B = BinaryPlistBuilder;
    B p(shape.refSize);
    const std::size_t top = p.reserve();
    const auto text = [&](const std::string& s) { return p.add(B::text(s)); };
    std::vector<std::size_t> uid;
    for (int i = 0; i < 6; ++i) uid.push_back(p.add(B::uid(i)));
    // The archive's table, in UID order.
    const std::size_t null = text("$null");
    const std::size_t set = p.reserve();
    const std::size_t url = p.reserve();
    const std::size_t urlText = text(shape.url);
    const std::size_t urlClass = p.reserve();
    const std::size_t setClass = p.reserve();

    const std::size_t classname = text("$classname");
    const std::size_t classes = text("$classes");
    const std::size_t object = text("NSObject");
    const std::size_t urlName = text("NSURL");
    const std::size_t setName = text("NSSet");
    p.set(urlClass, p.dictionary({classname, classes}, {urlName, p.add(p.array({urlName, object}))}));
    p.set(setClass, p.dictionary({classname, classes}, {setName, p.add(p.array({setName, object}))}));

    const std::size_t filler = text("filler");
    const std::size_t zero = p.add(B::integer(0));
    std::vector<std::size_t> keys(shape.keysBeforeURL, filler);
    std::vector<std::size_t> values(shape.keysBeforeURL, zero);
    keys.insert(keys.end(), {text("$class"), text("NS.base"), text("NS.relative")});
    values.insert(values.end(), {uid[4], uid[0], uid[3]});
    p.set(url, p.dictionary(keys, values));
    p.set(set, p.dictionary({text("$class"), text("NS.objects")}, {uid[5], p.add(p.array(std::vector<std::size_t>(shape.members, uid[2])))}));

    keys = {text("$archiver"), text("$version"), text("$objects"), text("$top")};
    values = {text("NSKeyedArchiver"), p.add(B::integer(100000)), p.add(p.array({null, set, url, urlText, urlClass, setClass})),
              p.add(p.dictionary({text("root")}, {uid[1]}))};
    if (shape.more) {
        keys.push_back(text("more"));
        values.push_back(shape.more(p));
    }
    p.set(top, p.dictionary(keys, values));
    // A dictionary has no more entries than the table has objects.
    while (p.count() < shape.keysBeforeURL + 3) p.name(zero);
    return p.data(top);
}

// Something more for an archive: one array of `references` references given `numbers` object numbers.
inline std::function<std::size_t(BinaryPlistBuilder&)> oneArrayGivenManyNumbers(std::size_t references, std::size_t numbers) {
    return [=](BinaryPlistBuilder& p) {
        const std::size_t array = p.add(p.array(std::vector<std::size_t>(references, p.add(BinaryPlistBuilder::integer(1)))));
        std::vector<std::size_t> names{array};
        while (names.size() < numbers) names.push_back(p.name(array));
        return p.add(p.array(names));
    };
}

}  // namespace folivo::test
