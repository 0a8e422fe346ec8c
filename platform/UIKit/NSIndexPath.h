#pragma once
// A row's place in a table: its section and its row within that section. A value: compared and
// ordered section first, then row.

#include <compare>
#include <string>

class NSIndexPath {
public:
    NSIndexPath() = default;
    static NSIndexPath indexPathForRowInSection(long row, long section) { return NSIndexPath(section, row); }

    long section() const { return section_; }
    long row() const { return row_; }

    friend bool operator==(const NSIndexPath&, const NSIndexPath&) = default;
    friend auto operator<=>(const NSIndexPath& a, const NSIndexPath& b) {
        if (auto c = a.section_ <=> b.section_; c != 0) return c;
        return a.row_ <=> b.row_;
    }
    // "section.row", as tests and the screen dump print it.
    std::string description() const { return std::to_string(section_) + "." + std::to_string(row_); }

private:
    NSIndexPath(long section, long row) : section_(section), row_(row) {}
    long section_ = 0;
    long row_ = 0;
};
