#include "store/ChoiceCodec.h"

#include <algorithm>
#include <vector>

#include "Foundation/NSString+Comparison.h"

namespace ChoiceCodec {

std::string stringFromChoices(const std::optional<std::set<std::string>>& choices) {
    if (!choices || choices->empty()) return {};
    std::vector<std::string> sorted(choices->begin(), choices->end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        return NSStringComparison::localizedCaseInsensitiveCompare(a, b) == NSOrderedAscending;
    });
    std::string line;
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (i > 0) line += ", ";
        line += sorted[i];
    }
    return line;
}

std::set<std::string> choicesFromString(const std::optional<std::string>& text) {
    std::set<std::string> choices;
    if (!text) return choices;
    constexpr std::string_view blanks = " \t\n\r\v\f";
    size_t start = 0;
    while (start <= text->size()) {
        size_t end = text->find(',', start);
        if (end == std::string::npos) end = text->size();
        std::string_view part(text->data() + start, end - start);
        const auto first = part.find_first_not_of(blanks);
        if (first != std::string_view::npos) {
            const auto last = part.find_last_not_of(blanks);
            choices.insert(std::string(part.substr(first, last - first + 1)));
        }
        start = end + 1;
    }
    return choices;
}

}  // namespace ChoiceCodec
