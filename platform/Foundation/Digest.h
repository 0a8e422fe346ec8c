#pragma once
// Message digests (OpenSSL underneath).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "Foundation/NSData.h"

namespace Digest {

using SHA1Digest = std::array<std::uint8_t, 20>;

SHA1Digest SHA1(std::string_view bytes);
SHA1Digest SHA1(const NSData& data);

// Two lower-case hexadecimal digits per byte.
std::string hexString(const std::uint8_t* bytes, size_t length);
template <size_t N>
std::string hexString(const std::array<std::uint8_t, N>& bytes) {
    return hexString(bytes.data(), N);
}

}  // namespace Digest
