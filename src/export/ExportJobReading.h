#pragma once
// How a stored export job's values are taken when it is read back. The job's text is outside input
// (a damaged store, an older build): every reading here is total, never throws and never converts a
// number it cannot hold.

#include <optional>
#include <string>

#include "Foundation/Value.h"

namespace ExportJobReading {

// A string as it is; a number (true and false count as 1 and 0) as its text; anything else, or a
// missing member, gives no value.
std::optional<std::string> stringFrom(const Value* value);
// An export format: a number, or a string holding nothing but a decimal number, whose whole part
// is 0 or 1. Anything else gives no value.
std::optional<int64_t> formatFrom(const Value* value);

}  // namespace ExportJobReading
