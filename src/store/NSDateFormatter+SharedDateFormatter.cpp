#include "store/NSDateFormatter+SharedDateFormatter.h"

#include <memory>

namespace NSDateFormatterSharedDateFormatter {

NSDateFormatter& sharedShortDateFormatter() {
    // Made once, under the language's own initialisation lock.
    static const std::unique_ptr<NSDateFormatter> formatter = [] {
        auto f = std::make_unique<NSDateFormatter>();
        f->setDateStyle(NSDateFormatterShortStyle);
        f->setTimeStyle(NSDateFormatterShortStyle);
        return f;
    }();
    return *formatter;
}

}  // namespace NSDateFormatterSharedDateFormatter
