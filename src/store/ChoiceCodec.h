#pragma once
// The codec between a set of choice texts and one comma-separated line (a document's tags, a tag
// row of a form). It lives with the store because a document's tag line is made here; the choice
// list of the export area offers the same two operations as its class operations.

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace ChoiceCodec {
// Sorted by the current locale's case-insensitive order, joined with ", "; empty for none.
std::string stringFromChoices(const std::optional<std::set<std::string>>& choices);
// Split at ",", each part trimmed of white space and line breaks (Unicode's: no-break and ideographic
// spaces, line separators …), empty parts dropped.
std::set<std::string> choicesFromString(const std::optional<std::string>& text);
}  // namespace ChoiceCodec
