/*
 * Converts between bytes and text: plain byte copies both ways, and base64 with the standard
 * alphabet and "=" padding. The decode table maps each byte to its 6-bit value or -1 and is built
 * at compile time from the same alphabet used for encoding.
 */
#include "Foundation/NSData.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> makeDecodeTable() {
    std::array<int8_t, 256> table{};
    for (auto& entry : table) entry = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return table;
}
constexpr auto kDecode = makeDecodeTable();

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

NSData NSDataFromString(std::string_view bytes) { return NSData(bytes.begin(), bytes.end()); }

std::string NSStringFromData(const NSData& data) { return std::string(data.begin(), data.end()); }

std::string base64EncodedString(const NSData& data) {
    std::string out;
    // Four characters for every started group of three bytes, so 5 bytes reserve 8.
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        uint32_t n = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    // A leftover single byte gives two characters and "=="; two leftover bytes give three
    // characters and "=".
    size_t rest = data.size() - i;
    if (rest == 1) {
        uint32_t n = uint32_t(data[i]) << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        uint32_t n = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<NSData> dataWithBase64EncodedString(std::string_view text) {
    NSData out;
    out.reserve(text.size() / 4 * 3);
    uint32_t accumulator = 0;
    int bits = 0;
    int symbols = 0;  // within the current group of four
    int padding = 0;
    for (char c : text) {
        if (isSpace(c)) continue;
        if (c == '=') {
            ++padding;
            ++symbols;
            if (padding > 2) return std::nullopt;
            // A pad sign fills a place in the group as a symbol does. At most two pad signs are
            // allowed in the whole text.
            if (symbols == 4) symbols = 0;
            continue;
        }
        if (padding > 0) return std::nullopt;  // data after padding
        int8_t value = kDecode[static_cast<unsigned char>(c)];
        if (value < 0) return std::nullopt;
        accumulator = (accumulator << 6) | uint32_t(value);
        bits += 6;
        // Each symbol adds 6 bits, and a byte is emitted whenever 8 are pending, so four symbols
        // yield three bytes.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>((accumulator >> bits) & 0xFF));
        }
        symbols = (symbols + 1) % 4;
    }
    // A group cut short without padding is refused, so three symbols with no "=" give no value.
    if (symbols != 0) return std::nullopt;
    return out;
}
