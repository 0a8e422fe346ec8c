#include "store/NSString+Helpers.h"

#include "Foundation/Digest.h"
#include "Foundation/NSUUID.h"

namespace NSStringHelpers {

std::string stringBySanitizingFilename(std::string_view name) {
    std::string result(name);
    for (char& c : result) {
        if (c == '\\' || c == '/' || c == ':') c = '-';
    }
    return result;
}

std::string UUIDString() { return NSUUID().UUIDString(); }

std::string sha1(std::string_view text) { return Digest::hexString(Digest::SHA1(text)); }

}  // namespace NSStringHelpers
