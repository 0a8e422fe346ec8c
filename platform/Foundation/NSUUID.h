#pragma once
// A universally unique identifier. A new one is random (version 4) from the system's
// cryptographic random source.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class NSUUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    NSUUID();
    explicit NSUUID(const Bytes& bytes) : bytes_(bytes) {}
    // Reads the 8-4-4-4-12 form in either case; no value for anything else.
    static std::optional<NSUUID> UUIDWithString(std::string_view text);

    // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F": upper-case hexadecimal in groups 8-4-4-4-12.
    std::string UUIDString() const;
    const Bytes& bytes() const { return bytes_; }

    bool operator==(const NSUUID&) const = default;
    auto operator<=>(const NSUUID&) const = default;

private:
    Bytes bytes_;
};
