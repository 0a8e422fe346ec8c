#include "export/MultiSelectTableViewController.h"

#include "store/ChoiceCodec.h"

std::string MultiSelectTableViewController::stringFromChoices(const std::optional<std::set<std::string>>& choices) {
    return ChoiceCodec::stringFromChoices(choices);
}

std::set<std::string> MultiSelectTableViewController::choicesFromString(const std::optional<std::string>& text) {
    return ChoiceCodec::choicesFromString(text);
}
