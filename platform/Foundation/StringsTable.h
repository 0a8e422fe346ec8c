#pragma once
// A string table file: UTF-8 text of entries
//     "key" = "value";
// with /* block */ and // line comments between entries. Inside quotes, \" \\ \n \t \r and
// \Uxxxx (\uxxxx; a surrogate pair as two escapes) stand for the character; any other escaped
// character stands for itself.

#include <map>
#include <string>
#include <string_view>
#include <vector>

class StringsTable {
public:
    using Entries = std::map<std::string, std::string, std::less<>>;

    // Reads every well-formed entry. A malformed one is reported in `errors` as "line N: what"
    // and skipped up to the end of its line; reading goes on from there.
    static Entries parse(std::string_view text, std::vector<std::string>* errors = nullptr);
};
