/*
 * Makes random version-4 identifiers, reads the 36-character hyphenated text form into 16 bytes,
 * and writes bytes back in that form in upper case; both directions share the 8-4-4-4-12 layout.
 */
#include "Foundation/NSUUID.h"

#include <openssl/rand.h>

#include <cstdio>
#include <random>

NSUUID::NSUUID() {
    if (RAND_bytes(bytes_.data(), static_cast<int>(bytes_.size())) != 1) {
        // The kernel's source behind random_device is as good; OpenSSL failing is very unlikely.
        std::random_device device;
        for (auto& byte : bytes_) byte = static_cast<std::uint8_t>(device());
    }
    // Keeps the low nibble and sets the high one to 4, e.g. 0xA7 becomes 0x47.
    bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40);  // version 4
    // The top two bits become binary 10, e.g. 0xF3 becomes 0xB3.
    bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80);  // RFC 4122 variant
}

std::optional<NSUUID> NSUUID::UUIDWithString(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Bytes bytes{};
    size_t byte = 0;
    for (size_t i = 0; i < text.size();) {
        // Hyphens sit only at these offsets, so the other 32 characters fill exactly 16 bytes.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        int value = 0;
        for (int k = 0; k < 2; ++k, ++i) {
            char c = text[i];
            int digit = (c >= '0' && c <= '9') ? c - '0'
                        : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                        : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                 : -1;
            if (digit < 0) return std::nullopt;
            // Two digits make one byte, e.g. "9F" gives 9*16+15 = 159.
            value = value * 16 + digit;
        }
        bytes[byte++] = static_cast<std::uint8_t>(value);
    }
    return NSUUID(bytes);
}

std::string NSUUID::UUIDString() const {
    // 32 hex digits, four hyphens and the terminating null.
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  bytes_[0], bytes_[1], bytes_[2], bytes_[3], bytes_[4], bytes_[5], bytes_[6], bytes_[7], bytes_[8],
                  bytes_[9], bytes_[10], bytes_[11], bytes_[12], bytes_[13], bytes_[14], bytes_[15]);
    return text;
}
