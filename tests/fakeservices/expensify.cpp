// The receipt service's partner interface at /api/v1/index.php. Each request's single-sign-on value
// is decrypted with the test key and checked: the partner password, and "expires" no earlier than
// now and no later than 30 minutes (and a little) ahead.
//
//   action=Auth            a page of links: Allow (a 302 from /signin/allow) and Deny (a plain link), to
//                          exitTo with callback=success / failure;
//                          the partner user id is remembered with the secret its value carried
//   action=UploadReceipt   the multipart "file" part and the query recorded in ROOT/expensify/receipts.jsonl
// Switches: expensify-refuse = MESSAGE   UploadReceipt answers 200 with responseCode 666 and MESSAGE.

#include <openssl/evp.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "FakeService.h"

namespace expensify_service {

// The test deployment's values; the tests set the same in the app's settings.
constexpr const char* kKeyHex = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
// Used with kKeyHex as the AES-256-CBC IV when openSignOn decrypts the sso value.
constexpr const char* kIVHex = "000102030405060708090a0b0c0d0e0f";
// Compared with the decrypted object's partnerPassword member.
constexpr const char* kPartnerPassword = "0123456789abcdef0123";

std::mutex mutex;
// Auth writes this map and UploadReceipt reads it, so an upload succeeds only after an Auth for
// the same user id. The mutex also serialises appends to receipts.jsonl.
std::map<std::string, std::string> signedIn;  // partner user id → partner user secret

// Reads two hex digits per byte, so "0a1f" becomes the bytes 0x0a and 0x1f. A trailing odd digit
// is dropped, and std::stoi throws on non-hex input, so callers pass checked text.
std::string unhex(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

std::string hex(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

std::string md5(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

// The sign-on object, or a reason in `why`.
std::optional<nlohmann::json> openSignOn(const std::string& sso, std::string* why) {
    // Each 16-byte AES block is 32 hex characters, so a 64-character sso is two blocks. Uppercase
    // hex is refused.
    if (sso.empty() || sso.size() % 32 != 0 || sso.find_first_not_of("0123456789abcdef") != std::string::npos) {
        *why = "sso is not lowercase hex of whole blocks";
        return std::nullopt;
    }
    const std::string cipher = unhex(sso), key = unhex(kKeyHex), iv = unhex(kIVHex);
    // The 16 spare bytes give the decrypt calls room beyond the cipher's length.
    std::string plain(cipher.size() + 16, '\0');
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0, finished = 0;
    EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                       reinterpret_cast<const unsigned char*>(iv.data()));
    // With padding off there is no padding check; trailing NUL bytes are stripped below instead. A
    // wrong key therefore gives garbage that fails the JSON parse, not a decrypt error.
    EVP_CIPHER_CTX_set_padding(context, 0);
    EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(plain.data()), &written,
                      reinterpret_cast<const unsigned char*>(cipher.data()), static_cast<int>(cipher.size()));
    EVP_DecryptFinal_ex(context, reinterpret_cast<unsigned char*>(plain.data()) + written, &finished);
    EVP_CIPHER_CTX_free(context);
    // Shrinks the buffer to the bytes actually written.
    plain.resize(static_cast<std::size_t>(written + finished));
    while (!plain.empty() && plain.back() == '\0') plain.pop_back();
    // Parses without throwing; bad text comes back as a discarded value.
    auto object = nlohmann::json::parse(plain, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        *why = "sso does not decrypt to JSON";
        return std::nullopt;
    }
    // A missing partnerPassword reads as "" and so fails this check.
    if (object.value("partnerPassword", "") != kPartnerPassword) {
        *why = "wrong partner password";
        return std::nullopt;
    }
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The window includes both ends. With now at 1000, an expires from 1000 to 2920 is accepted
    // (1800 seconds plus 120 of slack).
    if (!object.contains("expires") || !object["expires"].is_number_integer() || object["expires"].get<long long>() < now ||
        object["expires"].get<long long>() > now + 1800 + 120) {
        *why = "sso expired or expires too late";
        return std::nullopt;
    }
    return object;
}

struct FilePart {
    // The filename and contentType stay empty when the part's head does not carry them.
    std::string filename, contentType, bytes;
};

std::optional<FilePart> filePart(const fake::Request& request) {
    const std::string type = request.header("Content-Type");
    const auto at = type.find("boundary=");
    if (at == std::string::npos) return std::nullopt;
    // 9 is the length of "boundary=".
    std::string boundary = type.substr(at + 9);
    // A quoted boundary keeps only the text between the quotes.
    if (!boundary.empty() && boundary.front() == '"') boundary = boundary.substr(1, boundary.find('"', 1) - 1);
    const std::string delimiter = "--" + boundary;
    std::size_t position = request.body.find(delimiter);
    while (position != std::string::npos) {
        // The 2 skips the CRLF that ends the delimiter line.
        const std::size_t headStart = position + delimiter.size() + 2;
        const std::size_t headEnd = request.body.find("\r\n\r\n", headStart);
        if (headEnd == std::string::npos) return std::nullopt;
        const std::string head = request.body.substr(headStart, headEnd - headStart);
        // The CRLF before the next delimiter belongs to the delimiter, so it is left out of the
        // part's bytes.
        const std::size_t next = request.body.find("\r\n" + delimiter, headEnd + 4);
        if (next == std::string::npos) return std::nullopt;
        // Only the part named "file" is returned; every other part is skipped.
        if (head.find("name=\"file\"") != std::string::npos) {
            FilePart part;
            // 10 is the length of 'filename="', and the name runs to the next quote.
            if (auto f = head.find("filename=\""); f != std::string::npos) part.filename = head.substr(f + 10, head.find('"', f + 10) - f - 10);
            // 14 is the length of "Content-Type: ". The value runs to its line's end, or to the
            // head's end when it is the last line.
            if (auto c = head.find("Content-Type: "); c != std::string::npos) part.contentType = head.substr(c + 14, head.find("\r\n", c) - c - 14);
            part.bytes = request.body.substr(headEnd + 4, next - headEnd - 4);
            return part;
        }
        // Steps past the CRLF so that position points at the next "--" delimiter.
        position = next + 2;
    }
    return std::nullopt;
}

std::optional<fake::Answer> answerExpensify(const fake::Request& request) {
    // This path checks no sign-on, only echoing exitTo with "?callback=success".
    if (request.path == "/signin/allow") {
        // The service ends a sign-in by sending the browser to the partner's exit address.
        fake::Answer answer = fake::text(302, "");
        answer.headers["Location"] = request.argument("exitTo") + "?callback=success";
        return answer;
    }
    if (request.path != "/api/v1/index.php") return std::nullopt;
    const std::string action = request.argument("action");
    // Any other action falls through to the generic answers.
    if (action != "Auth" && action != "UploadReceipt") return std::nullopt;
    std::string why;
    const auto signOn = openSignOn(request.argument("sso"), &why);
    // Checked after the sso, so an unknown partner replaces any sso reason in the message.
    if (request.argument("partnerName") != "duridereva") why = "unknown partner";
    // Refusals are HTTP 200 with the code inside the JSON, and the same holds for every reply
    // below.
    if (!signOn || !why.empty()) return fake::json(200, {{"responseCode", 401}, {"responseMessage", "Refused: " + why}});
    const std::string userId = request.argument("partnerUserID");
    // The secret comes from the decrypted object, not from the query.
    const std::string secret = (*signOn)["partnerUserSecret"].get<std::string>();

    if (action == "Auth") {
        {
            std::lock_guard lock(mutex);
            // A later Auth for the same user id replaces the stored secret.
            signedIn[userId] = secret;
        }
        const std::string exitTo = request.argument("exitTo");
        fake::Answer answer = fake::text(200, "<html><head><title>Sign in to Expensify</title></head><body>\n"
                                              "<p>Connect Folivo Scan to your receipts.</p>\n"
                                              "<p><a href=\"/signin/allow?exitTo=" + fake::htmlEscape(fake::percentEncode(exitTo)) + "\">Allow</a></p>\n"
                                              "<p><a href=\"" + fake::htmlEscape(exitTo + "?callback=failure") + "\">Deny</a></p>\n"
                                              "</body></html>\n");
        answer.type = "text/html";
        return answer;
    }
    {
        std::lock_guard lock(mutex);
        auto known = signedIn.find(userId);
        // The upload's sso must carry the same secret that the user's last Auth carried.
        if (known == signedIn.end() || known->second != secret)
            return fake::json(200, {{"responseCode", 407}, {"responseMessage", "Unknown partner user"}});
    }
    // Checked after sign-in and before the file is parsed, so a refused upload is never recorded.
    if (const std::string refusal = fake::switchValue("expensify-refuse"); !refusal.empty())
        return fake::json(200, {{"responseCode", 666}, {"responseMessage", refusal}});
    const auto part = filePart(request);
    if (!part) return fake::json(200, {{"responseCode", 402}, {"responseMessage", "No file"}});
    nlohmann::json record;
    // The comment is recorded as null when absent and as "" when present but empty.
    record["comment"] = request.query.count("comment") ? nlohmann::json(request.argument("comment")) : nlohmann::json();
    record["query"] = request.query;
    // The sso value is left out of the recorded query.
    record["query"].erase("sso");
    if (request.query.count("transaction")) {
        auto transaction = nlohmann::json::parse(request.argument("transaction"), nullptr, false);
        // Text that is not JSON is recorded as "unreadable" rather than dropped.
        record["transaction"] = transaction.is_discarded() ? nlohmann::json("unreadable") : transaction;
    } else {
        record["transaction"] = nullptr;
    }
    record["filename"] = part->filename;
    record["contentType"] = part->contentType;
    record["size"] = part->bytes.size();
    record["md5"] = hex(md5(part->bytes));
    const std::filesystem::path folder = request.root / "expensify";
    // This overload throws if the folder cannot be made.
    std::filesystem::create_directories(folder);
    {
        std::lock_guard lock(mutex);
        std::ofstream(folder / "receipts.jsonl", std::ios::app) << record.dump() << "\n";
    }
    // The receipt id is the request number.
    return fake::json(200, {{"responseCode", 200}, {"receiptID", request.number}});
}

const fake::ServiceRegistration registration{"expensify", answerExpensify};

}  // namespace expensify_service
