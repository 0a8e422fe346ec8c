// The note service: its OAuth 1.0a sign-in (/oauth, /OAuth.action) and a note store speaking the
// binary protocol at /shard/s1/notestore. Every signature is checked with the test consumer.
//
//   GET /oauth?oauth_callback=..  (signed)            temporary credentials
//   GET /OAuth.action?oauth_token=T                   a page of links: Allow and Deny, to the callback
//   GET /oauth?oauth_token=T&oauth_verifier=V (signed) the token and the note-store address
//   POST /shard/s1/notestore                          listNotebooks, listTags, createNote
// Notes are recorded in ROOT/evernote/notes.jsonl as decoded. Switches:
//   evernote-fail = CALL:CODE   that call throws the EDAM code (12 as a system exception)
//   evernote-default = NAME     the notebook the account calls its default (Inbox unless set)

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "FakeService.h"
#include "plugins/evernote/EDAMTypes.h"

namespace evernote_service {

// Signature checks refuse any request whose oauth_consumer_key differs from this, and
// kConsumerSecret is the first half of every HMAC key built in signatureHolds.
constexpr const char* kConsumerKey = "folivoa";
constexpr const char* kConsumerSecret = "0123456789abcdef";
// Handed out by the final /oauth exchange, and every note-store call must carry exactly this
// string as its authenticationToken or it is refused with INVALID_AUTH.
constexpr const char* kAuthToken = "S=s1:U=1:fake-evernote-token";

// Guards pending and verifiers and serialises appends to notes.jsonl, because requests can be
// answered on several threads at once.
std::mutex mutex;
// Filled by the first signed /oauth leg. The token moves on only after /OAuth.action adds its
// verifier, and both entries are erased by a successful exchange, so the legs must come in that
// order.
std::map<std::string, std::pair<std::string, std::string>> pending;  // temporary token → (secret, callback)
std::map<std::string, std::string> verifiers;                        // temporary token → verifier

// Leaves only letters, digits and "-._~" and writes every other byte as uppercase %XX, which is
// the encoding the OAuth 1.0a base string needs; for example "a b/c" becomes "a%20b%2Fc".
std::string encode(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += static_cast<char>(c);
        else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Two lowercase digits per byte, so the byte 0xAB becomes "ab" and the output is twice the input's
// length.
std::string hex(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

// Rebuilds the HMAC-SHA1 signature from the query parameters alone. Body fields and any
// Authorization header are not read, so a client must sign and send its oauth_* values in the URL.
bool signatureHolds(const fake::Request& request, const std::string& tokenSecret) {
    std::vector<std::pair<std::string, std::string>> parameters;
    std::string given;
    for (const auto& [name, value] : request.query) {
        if (name == "oauth_signature") given = value;
        else parameters.emplace_back(encode(name), encode(value));
    }
    // A wrong consumer key or any method other than HMAC-SHA1 fails before any hashing is done.
    if (request.argument("oauth_consumer_key") != kConsumerKey || request.argument("oauth_signature_method") != "HMAC-SHA1")
        return false;
    // Sorting happens after encoding and compares name first, then value, which is the order the
    // base string needs.
    std::sort(parameters.begin(), parameters.end());
    std::string normalized;
    for (const auto& [name, value] : parameters) normalized += (normalized.empty() ? "" : "&") + name + "=" + value;
    const std::string base = "GET&" + encode("http://" + request.header("Host") + request.path) + "&" + encode(normalized);
    // On the first leg tokenSecret is empty, so the key ends in a bare "&".
    const std::string key = encode(kConsumerSecret) + "&" + encode(tokenSecret);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(base.data()), base.size(),
         digest, &length);
    // A 20-byte SHA-1 digest becomes 28 base64 characters plus the NUL that EVP_EncodeBlock adds,
    // which fits in 64 bytes.
    unsigned char text[64] = {};
    EVP_EncodeBlock(text, digest, static_cast<int>(length));
    // The comparison is exact, so the base64 text must match oauth_signature character for
    // character.
    return given == reinterpret_cast<const char*>(text);
}

// Returns the raw 16 digest bytes, not text; noteRecord passes them through hex.
std::string md5(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

// What the real service's ENML check refuses first: a bare "&" or "<" in text.
bool wellFormed(const std::string& content) {
    // Each "&" must begin one of the five named entities, so "a &amp; b" passes while "a & b" and
    // a numeric "&#38;" fail. Six characters are enough to hold the longest, "&quot;" and
    // "&apos;".
    for (std::size_t i = content.find('&'); i != std::string::npos; i = content.find('&', i + 1)) {
        const std::string rest = content.substr(i, 6);
        if (rest.rfind("&amp;", 0) != 0 && rest.rfind("&lt;", 0) != 0 && rest.rfind("&gt;", 0) != 0 &&
            rest.rfind("&quot;", 0) != 0 && rest.rfind("&apos;", 0) != 0)
            return false;
    }
    return true;
}

// An absent title or content becomes "", while an absent guid, created, tagNames or attributes
// becomes null. Resources are reduced to sizes and lowercase hex digests, so the log never holds
// resource bodies.
nlohmann::json noteRecord(const edam::Note& note) {
    nlohmann::json record;
    record["title"] = note.title.value_or("");
    record["notebookGuid"] = note.notebookGuid ? nlohmann::json(*note.notebookGuid) : nlohmann::json();
    record["content"] = note.content.value_or("");
    record["created"] = note.created ? nlohmann::json(*note.created) : nlohmann::json();
    record["tagNames"] = note.tagNames ? nlohmann::json(*note.tagNames) : nlohmann::json();
    if (note.attributes) {
        record["attributes"] = nlohmann::json::object();
        if (note.attributes->latitude) record["attributes"]["latitude"] = *note.attributes->latitude;
        if (note.attributes->longitude) record["attributes"]["longitude"] = *note.attributes->longitude;
    } else {
        record["attributes"] = nullptr;
    }
    record["resources"] = nlohmann::json::array();
    for (const auto& resource : note.resources.value_or(std::vector<edam::Resource>{})) {
        nlohmann::json r;
        r["mime"] = resource.mime.value_or("");
        r["hasAttributes"] = resource.hasAttributes;
        r["hasRecognition"] = resource.recognition.has_value();
        if (resource.data) {
            r["bodyHash"] = hex(resource.data->bodyHash.value_or(""));
            r["bodyHashSize"] = resource.data->bodyHash.value_or("").size();
            // -1 marks a resource whose data has no size set, as distinct from a size of zero.
            r["size"] = resource.data->size.value_or(-1);
            r["bodyLength"] = resource.data->body.value_or("").size();
            r["bodyMD5"] = hex(md5(resource.data->body.value_or("")));
        }
        record["resources"].push_back(r);
    }
    return record;
}

// Only the body and type are set; status and mode keep fake::Answer's defaults.
fake::Answer thriftAnswer(std::string bytes) {
    fake::Answer answer;
    answer.body = std::move(bytes);
    answer.type = "application/x-thrift";
    return answer;
}

std::optional<fake::Answer> noteStore(const fake::Request& request) {
    edam::Call call;
    try {
        // The note store first decodes the call, then checks the token, then applies the failure
        // switch, and only then dispatches on the call name.
        call = edam::decodeCall(request.body);
    } catch (const std::exception& problem) {
        return fake::text(400, std::string("not a note-store call: ") + problem.what() + "\n");
    }
    // Only SHARD_UNAVAILABLE is sent as a system exception and every other code as a user
    // exception. The reply repeats the call's name and sequence id.
    auto refuse = [&call](std::int32_t code, std::string message) {
        edam::ServiceException exception;
        exception.kind = code == edam::SHARD_UNAVAILABLE ? edam::ServiceException::Kind::System : edam::ServiceException::Kind::User;
        exception.errorCode = code;
        exception.message = std::move(message);
        return thriftAnswer(edam::encodeExceptionReply(call.name, call.sequenceId, exception));
    };
    if (call.authenticationToken != kAuthToken) return refuse(edam::INVALID_AUTH, "authenticationToken");
    // With the switch "listTags:3", listTags is refused with code 3. A value without a colon is
    // ignored, and a non-numeric code gives 0 through atoi.
    const std::string failure = fake::switchValue("evernote-fail");
    if (const auto colon = failure.find(':'); colon != std::string::npos && failure.substr(0, colon) == call.name)
        return refuse(std::atoi(failure.c_str() + colon + 1), "switch");

    if (call.name == "listNotebooks") {
        std::string defaultName = fake::switchValue("evernote-default");
        // An empty switch cannot be told apart from an unset one, so both mean Inbox.
        if (defaultName.empty()) defaultName = "Inbox";
        std::vector<edam::Notebook> notebooks;
        // The four notebooks are neither in alphabetical order nor of one case. Guids are "nb-"
        // plus the name, for example "nb-Inbox".
        for (const char* name : {"beta", "Alpha", "Inbox", "gamma"}) {
            edam::Notebook notebook;
            notebook.guid = std::string("nb-") + name;
            notebook.name = name;
            // The match is exact and case-sensitive, so a switch naming no notebook leaves the
            // list with no default.
            notebook.defaultNotebook = defaultName == name;
            notebooks.push_back(notebook);
        }
        return thriftAnswer(edam::encodeListNotebooksReply(call.sequenceId, notebooks));
    }
    if (call.name == "listTags") {
        std::vector<edam::Tag> tags;
        for (const char* name : {"work", "tax", "Receipts"}) tags.push_back(edam::Tag{std::string("tag-") + name, name});
        return thriftAnswer(edam::encodeListTagsReply(call.sequenceId, tags));
    }
    // A createNote call that carries no note falls through to the unknown-method reply below.
    if (call.name == "createNote" && call.note) {
        // Validation comes before the write, so a refused note never reaches notes.jsonl.
        if (!wellFormed(call.note->content.value_or(""))) return refuse(edam::ENML_VALIDATION, "Note.content");
        const std::filesystem::path folder = request.root / "evernote";
        std::filesystem::create_directories(folder);
        {
            std::lock_guard lock(mutex);
            // One JSON line per note, appended under the lock so lines from concurrent calls do
            // not interleave.
            std::ofstream(folder / "notes.jsonl", std::ios::app) << noteRecord(*call.note).dump() << "\n";
        }
        edam::Note created = *call.note;
        // The guid comes from the request number, so request 7 gives "note-7". The reply drops the
        // resources but echoes the rest of the note.
        created.guid = "note-" + std::to_string(request.number);
        created.resources.reset();
        return thriftAnswer(edam::encodeCreateNoteReply(call.sequenceId, created));
    }
    // Any other name gets an application exception with code 0.
    return thriftAnswer(edam::encodeExceptionReply(call.name, call.sequenceId,
                                                   {edam::ServiceException::Kind::Application, 0, "Invalid method name"}));
}

std::optional<fake::Answer> answerEvernote(const fake::Request& request) {
    // A non-POST request to the note-store path falls through and returns nullopt.
    if (request.path == "/shard/s1/notestore" && request.method == "POST") return noteStore(request);
    if (request.path == "/oauth") {
        const std::string token = request.argument("oauth_token");
        // No oauth_token means the first leg, which is signed with an empty token secret.
        if (token.empty()) {
            if (!signatureHolds(request, "")) return fake::text(401, "invalid signature\n");
            const std::string callback = request.argument("oauth_callback");
            // Request number 3 yields the temporary token "temp-3" with the secret "secret-3".
            const std::string temporary = "temp-" + std::to_string(request.number);
            std::lock_guard lock(mutex);
            pending[temporary] = {"secret-" + std::to_string(request.number), callback};
            fake::Answer answer = fake::text(200, "oauth_token=" + encode(temporary) + "&oauth_token_secret=" +
                                                      encode(pending[temporary].first) + "&oauth_callback_confirmed=true");
            answer.type = "application/x-www-form-urlencoded";
            return answer;
        }
        std::string secret, verifier;
        {
            std::lock_guard lock(mutex);
            auto found = pending.find(token);
            // A token that is known but whose page was never visited has no verifier yet and is
            // refused here.
            if (found == pending.end() || !verifiers.count(token)) return fake::text(401, "unknown token\n");
            secret = found->second.first;
            verifier = verifiers[token];
        }
        // The signature is checked outside the lock, using the temporary token's secret.
        if (!signatureHolds(request, secret)) return fake::text(401, "invalid signature\n");
        if (request.argument("oauth_verifier") != verifier) return fake::text(401, "wrong verifier\n");
        {
            std::lock_guard lock(mutex);
            // The entries are erased only after every check passes, so a failed attempt can be
            // retried, but a successful exchange cannot be repeated.
            pending.erase(token);
            verifiers.erase(token);
        }
        const std::string noteStoreURL = "http://" + request.header("Host") + "/shard/s1/notestore";
        // The access token secret is empty and the shard, user id and expiry are fixed.
        fake::Answer answer = fake::text(200, "oauth_token=" + encode(kAuthToken) + "&oauth_token_secret=&edam_shard=s1&edam_userId=1"
                                              "&edam_expires=1900000000000&edam_noteStoreUrl=" + encode(noteStoreURL));
        answer.type = "application/x-www-form-urlencoded";
        return answer;
    }
    if (request.path == "/OAuth.action") {
        const std::string token = request.argument("oauth_token");
        std::string callback;
        {
            std::lock_guard lock(mutex);
            auto found = pending.find(token);
            if (found == pending.end()) return fake::text(404, "unknown token\n");
            callback = found->second.second;
            // Each visit stores a fresh verifier, "verifier-N", which replaces the one from any
            // earlier visit.
            verifiers[token] = "verifier-" + std::to_string(request.number);
        }
        // The parameters join the stored callback with "&" if it already has a query, otherwise
        // with "?".
        const std::string separator = callback.find('?') == std::string::npos ? "?" : "&";
        const std::string allow = callback + separator + "oauth_token=" + encode(token) + "&oauth_verifier=" +
                                  encode("verifier-" + std::to_string(request.number));
        // Deny returns the token without a verifier, so a following exchange with it fails.
        const std::string deny = callback + separator + "oauth_token=" + encode(token);
        fake::Answer answer = fake::text(200, "<html><head><title>Authorize Folivo Scan</title></head><body>\n"
                                              "<p>Folivo Scan would like to access your notes.</p>\n"
                                              "<p><a href=\"" + fake::htmlEscape(allow) + "\">Allow</a></p>\n"
                                              "<p><a href=\"" + fake::htmlEscape(deny) + "\">Deny</a></p>\n</body></html>\n");
        answer.type = "text/html";
        return answer;
    }
    return std::nullopt;
}

const fake::ServiceRegistration registration{"evernote", answerEvernote};

}  // namespace evernote_service
