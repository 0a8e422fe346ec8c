#pragma once
// Text put into XML or HTML markup as character data or an attribute value: "&", "<", ">", both
// quotes and nothing else escaped, so that outside text (a document's title, a typed description)
// can never add markup. The apostrophe is written "&#39;", which XML and HTML both read.

#include <string>
#include <string_view>

std::string NSStringByEscapingMarkup(std::string_view text);
