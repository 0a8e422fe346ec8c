/*
 * Walks the text once, copying it and putting the next value, in order, in place of each
 * recognised placeholder; "%%" becomes one "%", and any other "%" is copied as it stands, so
 * "%lld" stays as text.
 */
#include "store/StringFormat.h"

namespace StringFormat {

std::string fill(std::string_view text, const std::vector<std::string>& values) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%' || i + 1 >= text.size()) {
            out.push_back(text[i]);
            continue;
        }
        std::string_view rest = text.substr(i + 1);
        size_t length = 0;
        if (rest.starts_with("@") || rest.starts_with("d")) length = 1;
        else if (rest.starts_with("ld") || rest.starts_with("lu")) length = 2;
        else if (rest.starts_with("llu")) length = 3;
        else if (rest.starts_with("%")) {
            out.push_back('%');
            ++i;
            continue;
        }
        if (length == 0) {
            out.push_back('%');
            continue;
        }
        // When the values run out, the placeholder is dropped: "%@ and %@" with the one value "a"
        // gives "a and ".
        if (next < values.size()) out += values[next++];
        i += length;
    }
    return out;
}

}  // namespace StringFormat
