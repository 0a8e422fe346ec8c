#pragma once

#include "Foundation/NSDateFormatter.h"

namespace NSDateFormatterSharedDateFormatter {
// One formatter for the whole process, short date and short time; made on first use.
NSDateFormatter& sharedShortDateFormatter();
}  // namespace NSDateFormatterSharedDateFormatter
