/*
 * Computes SHA-1 digests through OpenSSL's one-call EVP interface and renders byte arrays as
 * lower-case hexadecimal text.
 */
#include "Foundation/Digest.h"

#include <openssl/evp.h>


#include "Foundation/NSException.h"

namespace Digest {

SHA1Digest SHA1(std::string_view bytes) {
    SHA1Digest digest{};
    unsigned int length = 0;
    // A failed call, or a length other than 20 bytes, is thrown as an internal inconsistency
    // instead of returning a half-filled digest.
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha1(), nullptr) != 1 || length != digest.size())
        throw NSException(std::string(NSInternalInconsistencyException), "SHA-1 is not available");
    return digest;
}

SHA1Digest SHA1(const NSData& data) {
    return SHA1(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

std::string hexString(const std::uint8_t* bytes, size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        // High nibble first: the byte 0xA7 gives "a7".
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0F];
    }
    return out;
}

}  // namespace Digest
