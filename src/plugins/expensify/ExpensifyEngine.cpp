/*
 * Sends exported files to the receipt service and manages its partner sign-in. A send builds an
 * UploadReceipt address from the base-URL setting, the partner user id and secret (read from the
 * keychain, or made fresh when none are stored) and an AES-256-CBC encrypted sign-on value. It
 * then checks the export file, posts it as a multipart upload and judges the answer by its JSON
 * verdict. Sign-in builds an Auth address from the same id and secret, keeps them in
 * tmpPartnerUserId_ and tmpPartnerUserSecret_ while a web screen is shown, and writes them to the
 * keychain only when that screen reports success. Time comes from expensifyNow, which tests can
 * replace through setClockForTesting.
 */
#include "plugins/expensify/ExpensifyEngine.h"

#include <climits>
#include <cmath>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSString+PercentEncoding.h"
#include "Foundation/NSURL.h"
#include "Foundation/NSUUID.h"
#include "Foundation/NSUserDefaults.h"
#include "Logging/Logging.h"
#include "Network/URLClient.h"
#include "Security/Keychain.h"
#include "UIKit/UINavigationController.h"
#include "export/ExportContainer.h"
#include "export/Exportable.h"
#include "plugins/expensify/ExpensifyForms.h"
#include "plugins/kit/ServiceSettings.h"

namespace {

// The mutex lets setClockForTesting replace the clock while another thread reads the time through
// expensifyNow.
std::mutex expensifyClockMutex;
std::function<std::chrono::system_clock::time_point()> expensifyTestClock;

std::chrono::system_clock::time_point expensifyNow() {
    std::lock_guard lock(expensifyClockMutex);
    return expensifyTestClock ? expensifyTestClock() : std::chrono::system_clock::now();
}

std::string expensifySetting(const char* key) { return serviceSetting(key); }

// The partner name the deployment registered, else the application's own.
std::string partnerName() {
    const std::string name = serviceSetting(kExpensifyPartnerNameSetting);
    return name.empty() ? ExpensifyEngine::kPartnerName : name;
}

NSError expensifyError(long code, std::string description) {
    return NSError::errorWithDescription(std::string(ExpensifyErrorDomain), code, std::move(description));
}

std::string escapeReceiptQueryValue(std::string_view text) {
    return NSStringPercentEncoding::stringByAddingPercentEncodingWithAllowedCharacters(text, NSURLCharacterSet::URLUnreserved);
}

std::string receiptOption(const ExportContainer& container, std::string_view key) {
    // A missing key or a non-string value gives an empty string, which the receipt address treats
    // as an option not given.
    const auto& options = *container.pluginOptions();
    auto found = options.find(key);
    if (found == options.end()) return "";
    return found->second.stringValue().value_or("");
}

// A numeric verdict as a status code: a whole number that fits one; none for any other number.
std::optional<long> expensifyVerdictCode(const nlohmann::json& number) {
    // Integers of either signedness are checked with std::in_range, so a value beyond long's range
    // is refused instead of wrapping.
    if (number.is_number_unsigned()) {
        const auto value = number.get<nlohmann::json::number_unsigned_t>();
        return std::in_range<long>(value) ? std::optional<long>(static_cast<long>(value)) : std::nullopt;
    }
    if (number.is_number_integer()) {
        const auto value = number.get<nlohmann::json::number_integer_t>();
        return std::in_range<long>(value) ? std::optional<long>(static_cast<long>(value)) : std::nullopt;
    }
    // LONG_MIN is a power of two, so it and its negation are exact doubles: the bounds of a long.
    const double value = number.get<double>();
    const double bound = -static_cast<double>(LONG_MIN);
    // The negated test also refuses NaN, and trunc refuses fractions: 200.0 gives 200, while 200.5
    // and 1e30 give none.
    if (!(value >= -bound && value < bound) || std::trunc(value) != value) return std::nullopt;
    return static_cast<long>(value);
}

std::optional<NSError> expensifyReceiptAnswerError(long status, const NSData& body) {
    // The service answers 200 even when it refuses: its verdict is the body's responseCode. Only a
    // success status carrying a verdict of 200 is a receipt taken; a redirect, another status or an
    // answer without a numeric verdict may mean that it never arrived.
    if (status < 200 || status > 299)
        return expensifyError(status, "The receipt service answered with HTTP status " + std::to_string(status) + ".");
    // Parsing without exceptions marks bad JSON as discarded instead of throwing.
    const auto answer = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (answer.is_discarded() || !answer.is_object())
        return expensifyError(0, "The receipt service's answer could not be read.");
    std::string message;
    if (auto text = answer.find("responseMessage"); text != answer.end() && text->is_string()) message = text->get<std::string>();
    const auto responseCode = answer.find("responseCode");
    // A verdict that is missing or written as a string, such as "200" in quotes, is no number and
    // ends here with code 0.
    if (responseCode == answer.end() || !responseCode->is_number())
        return expensifyError(0, message.empty() ? "The receipt service's answer did not say whether it took the receipt." : message);
    // The verdict is compared as the number the answer wrote, in the form the reader kept it: no
    // conversion may change it into 200 or overflow on the way.
    const auto verdict = expensifyVerdictCode(*responseCode);
    // An empty optional never equals 200, so an unreadable verdict falls through to the checks
    // below.
    if (verdict == 200) return std::nullopt;
    if (!verdict)
        return expensifyError(0, message.empty() ? "The receipt service's answer gave a verdict that is no status code." : message);
    return expensifyError(*verdict, message.empty() ? "The receipt service refused the receipt." : message);
}

}  // namespace

void ExpensifyEngine::registerEngine() {
    Engine::registerEngineClass<ExpensifyEngine>("ExpensifyEngine");
    ExpensifyExportViewController::registerForms();
}

ExpensifyEngine::ExpensifyEngine() : networkEngine_(std::make_shared<URLClient>()) {}

void ExpensifyEngine::setClockForTesting(std::function<std::chrono::system_clock::time_point()> clock) {
    std::lock_guard lock(expensifyClockMutex);
    expensifyTestClock = std::move(clock);
}

std::string ExpensifyEngine::deviceIdentifier() {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    auto defaults = NSUserDefaults::standardUserDefaults();
    // Only a stored value of exactly 32 characters is reused; the static mutex keeps two threads
    // from storing different identifiers.
    if (auto stored = defaults->stringForKey(kDeviceIdentifierKey); stored && stored->size() == 32) return *stored;
    unsigned char bytes[16];
    // Without random bytes, a UUID supplies the identifier: lower-cased and stripped of its four
    // hyphens, it also has 32 characters.
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        const std::string uuid = NSUUID().UUIDString();
        std::string digits;
        for (char c : uuid)
            if (c != '-') digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        defaults->setObjectForKey(Value(digits), kDeviceIdentifierKey);
        defaults->synchronize();
        return digits;
    }
    const std::string identifier = hexStringWithData(NSData(bytes, bytes + sizeof bytes));
    defaults->setObjectForKey(Value(identifier), kDeviceIdentifierKey);
    defaults->synchronize();
    return identifier;
}

std::optional<std::string> ExpensifyEngine::keychainValue(const char* account, NSError* error, bool* stored) {
    NSError readError;
    auto value = KeychainStore::defaultStore()->passwordForService(kKeychainService, account, &readError);
    *stored = value.has_value();
    // An absent item (code 0 or errSecItemNotFound) is no error: *stored is false and error is
    // left untouched; only other failures fill error.
    if (!value && readError.code() != 0 && readError.code() != errSecItemNotFound) {
        if (error) *error = readError;
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> ExpensifyEngine::partnerUserSecret(NSError* error) {
    bool stored = false;
    NSError readError;
    auto value = keychainValue(kPartnerUserSecretAccount, &readError, &stored);
    // A read failure is passed on; only a clean absence leads to a fresh secret.
    if (readError.code() != 0) {
        FVLogError("Error while getting the partner user secret from keychain: {}", readError.localizedDescription());
        if (error) *error = readError;
        return std::nullopt;
    }
    if (stored) return value;
    // The fresh secret is not saved here but by saveCredentials after a successful sign-in, so
    // until then each call makes a different one.
    return NSUUID().UUIDString() + deviceIdentifier();
}

std::optional<std::string> ExpensifyEngine::partnerUserId(NSError* error) {
    bool stored = false;
    NSError readError;
    auto value = keychainValue(kPartnerUserIdAccount, &readError, &stored);
    if (readError.code() != 0) {
        FVLogError("Error while getting the partner user id from keychain: {}", readError.localizedDescription());
        if (error) *error = readError;
        return std::nullopt;
    }
    if (stored) {
        FVLogInfo("Got the partner user id from the keychain");
        return value;
    }
    // Seconds since the platform's reference date (2001-01-01 UTC), as a 32-bit number.
    constexpr std::int64_t kReferenceDate = 978307200;
    // At 1,000,000,000 Unix seconds the count is 21,692,800; the cast below keeps the low 32 bits.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(expensifyNow().time_since_epoch()).count() - kReferenceDate;
    // The id joins the count, the device identifier and a fixed suffix, in that order.
    return std::to_string(static_cast<std::int32_t>(seconds)) + deviceIdentifier() + "DurideReva";
}

bool ExpensifyEngine::hasCredentials() {
    bool idStored = false, secretStored = false;
    NSError error;
    // Both reads share one error, which keychainValue writes only on failure, so a failure in
    // either read is kept and makes the answer false.
    auto id = keychainValue(kPartnerUserIdAccount, &error, &idStored);
    auto secret = keychainValue(kPartnerUserSecretAccount, &error, &secretStored);
    if (error.code() != 0) FVLogError("Error while reading the Expensify sign-in from keychain: {}", error.localizedDescription());
    // The dereferences are reached only when both items were stored, and an empty stored value
    // counts as no sign-in.
    return error.code() == 0 && idStored && secretStored && !id->empty() && !secret->empty();
}

std::string ExpensifyEngine::ssoDataJsonWithPartnerUserSecret(const std::string& secret) const {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(expensifyNow().time_since_epoch()).count();
    nlohmann::ordered_json object;
    // The sign-on value expires 1800 seconds (30 minutes) after the current clock time, cast to a
    // 32-bit number.
    object["expires"] = static_cast<std::int32_t>(seconds + 1800);
    object["partnerPassword"] = expensifySetting(kExpensifyPartnerPasswordSetting);
    object["partnerUserSecret"] = secret;
    // ordered_json keeps the keys in insertion order, and the last argument makes dump escape
    // non-ASCII text, so the bytes to encrypt are ASCII JSON.
    return object.dump(-1, ' ', true);
}

std::string ExpensifyEngine::hexStringWithData(const NSData& data) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(data.size() * 2);
    for (std::uint8_t b : data) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

std::optional<NSData> ExpensifyEngine::dataWithHexString(std::string_view text) {
    // An odd length fails at once, so the loop can always read text[i + 1]; "0aFf" gives the bytes
    // 0x0a and 0xff.
    if (text.size() % 2) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    NSData data;
    data.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        data.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return data;
}

std::optional<NSData> ExpensifyEngine::AES256EncryptZeroPaddingData(const NSData& data, const NSData& key, const NSData& vector) {
    FVLogDebug("Length of data to encrypt = {}", data.size());
    // Only AES-256 sizes are accepted: a 32-byte key and a 16-byte initialisation vector.
    if (key.size() != 32 || vector.size() != 16) return std::nullopt;
    // The partner's scheme pads with zero bytes to whole blocks (nothing when already whole), not PKCS#7.
    NSData buffer(data);
    // The data is rounded up to a multiple of 16: 20 bytes become 32, 32 stay 32, and 0 stay 0.
    buffer.resize((data.size() + 15) / 16 * 16, 0);
    FVLogDebug("Encrypting with a key of {}", key.size());
    // One spare block is allowed for, as the update and final calls may write up to a block more
    // than they are given; with padding off, the result is exactly buffer.size().
    NSData cipher(buffer.size() + 16);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (!context) return std::nullopt;
    int written = 0, finished = 0;
    // Padding is switched off because the buffer already holds whole blocks; each step runs only
    // if the one before succeeded, and the context is freed on every path once it exists.
    bool ok = EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr, key.data(), vector.data()) == 1 &&
              EVP_CIPHER_CTX_set_padding(context, 0) == 1 &&
              EVP_EncryptUpdate(context, cipher.data(), &written, buffer.data(), static_cast<int>(buffer.size())) == 1 &&
              EVP_EncryptFinal_ex(context, cipher.data() + written, &finished) == 1;
    EVP_CIPHER_CTX_free(context);
    if (!ok) {
        FVLogError("Crypt failed with error code {}", -1);
        return std::nullopt;
    }
    cipher.resize(static_cast<std::size_t>(written + finished));
    return cipher;
}

std::optional<std::string> ExpensifyEngine::encryptedSsoDataWithUserSecret(const std::string& secret, NSError* error) const {
    // The first setting of the sign-on value that is missing or malformed is named, as the
    // settings screen shows it.
    auto fail = [error](NSError settingError) -> std::optional<std::string> {
        if (error) *error = std::move(settingError);
        return std::nullopt;
    };
    // The settings are checked in a fixed order (partner password, then key, then IV), and the
    // first one that fails is the error returned.
    if (expensifySetting(kExpensifyPartnerPasswordSetting).empty()) return fail(serviceSettingMissingError(kExpensifyPartnerPasswordSetting));
    auto hexSetting = [](const char* name, std::size_t bytes, std::optional<NSData>* value) -> std::optional<NSError> {
        const std::string text = expensifySetting(name);
        if (text.empty()) return serviceSettingMissingError(name);
        *value = dataWithHexString(text);
        // The key setting must be 64 hex digits and the IV setting 32; a wrong length and a
        // non-hex digit give the same refusal.
        if (!*value || (*value)->size() != bytes) return serviceSettingRefusedError(name, "it must be " + std::to_string(bytes * 2) + " hexadecimal digits");
        return std::nullopt;
    };
    std::optional<NSData> key, vector;
    if (auto refused = hexSetting(kKeySetting, 32, &key)) return fail(*refused);
    if (auto refused = hexSetting(kIVSetting, 16, &vector)) return fail(*refused);
    const auto cipher = AES256EncryptZeroPaddingData(NSDataFromString(ssoDataJsonWithPartnerUserSecret(secret)), *key, *vector);
    if (!cipher) {
        if (error) *error = expensifyError(0, "The sign-on value could not be encrypted.");
        return std::nullopt;
    }
    return hexStringWithData(*cipher);
}

std::optional<std::string> ExpensifyEngine::baseEndpoint(NSError* error) const {
    const auto base = serviceBaseURL(kExpensifyBaseURLSetting, error);
    if (!base) return std::nullopt;
    std::string text = base->absoluteString();
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text + "/api/v1/index.php";
}

std::optional<std::string> ExpensifyEngine::authorizationUrlWithUserIdAndUserSecret(const std::string& userId,
                                                                                    const std::string& secret,
                                                                                    NSError* error) const {
    const auto endpoint = baseEndpoint(error);
    if (!endpoint) return std::nullopt;
    const auto sso = encryptedSsoDataWithUserSecret(secret, error);
    if (!sso) return std::nullopt;
    // The encrypted value is hex and kExitURL is appended as it stands; only the partner name and
    // partnerUserID are escaped.
    return *endpoint + "?action=Auth&sso=" + *sso + "&partnerName=" + escapeReceiptQueryValue(partnerName()) + "&partnerUserID=" +
           escapeReceiptQueryValue(userId) + "&exitTo=" + kExitURL;
}

std::optional<std::string> ExpensifyEngine::uploadReceiptUrlWithComment(const std::string& comment, const std::string& merchant,
                                                                        const std::string& date, const std::string& amount,
                                                                        const std::string& currencyCode, NSError* error) {
    const auto endpoint = baseEndpoint(error);
    if (!endpoint) return std::nullopt;
    // A keychain that cannot be read fails the send: a fresh pair would not be the signed-in one.
    const auto secret = partnerUserSecret(error);
    if (!secret) return std::nullopt;
    const auto userId = partnerUserId(error);
    if (!userId) return std::nullopt;
    const auto sso = encryptedSsoDataWithUserSecret(*secret, error);
    if (!sso) return std::nullopt;
    // The comment is one query value: "&", "=", "#" and "+" in it stay text.
    std::string url = *endpoint + "?action=UploadReceipt&sso=" + *sso + "&partnerName=" + escapeReceiptQueryValue(partnerName()) + "&partnerUserID=" +
                      escapeReceiptQueryValue(*userId) + "&comment=" + escapeReceiptQueryValue(comment);
    // Without a merchant, no transaction parameter is sent at all.
    if (!merchant.empty()) {
        nlohmann::ordered_json transaction;
        transaction["merchant"] = merchant;
        // The optional fields follow in a fixed order and stop at the first empty one: with
        // currency and date set but amount empty, only merchant and currency are sent.
        for (const auto& [name, value] : {std::pair{"currency", &currencyCode}, {"amount", &amount}, {"created", &date}}) {
            if (value->empty()) break;
            transaction[name] = *value;
        }
        url += "&transaction=" + escapeReceiptQueryValue(transaction.dump());
    }
    return url;
}

void ExpensifyEngine::send(const std::shared_ptr<ExportContainer>& container) {
    Engine::send(container);
    auto exportable = container ? container->exportable() : nullptr;
    NSError error;
    // Without an exportable, no address is built and the send goes to the failure path.
    const auto url = exportable ? uploadReceiptUrlWithComment(container->title(), receiptOption(*container, kExpensifyPluginOptionMerchant),
                                                              receiptOption(*container, kExpensifyPluginOptionDate),
                                                              receiptOption(*container, kExpensifyPluginOptionAmount),
                                                              receiptOption(*container, kExpensifyPluginOptionCurrencyCode), &error)
                                : std::nullopt;
    const auto file = exportable ? exportable->fileToExport() : std::filesystem::path();
    std::error_code code;
    // The file is checked only once an address exists, so an address error is reported ahead of a
    // missing file; the error_code overload keeps the check from throwing.
    if (url && !std::filesystem::is_regular_file(file, code))
        error = NSError::errorWithDescription(std::string(NSCocoaErrorDomain), NSFileReadNoSuchFileError,
                                              "The export file could not be read.");
    if (!url || error.code() != 0) {
        failedToExportWithError(error);
        return;
    }
    NSURLRequest request(*NSURL::URLWithString(*url));
    request.setHTTPMethod("POST");
    URLClientRequest upload(std::move(request));
    URLMultipartPart part;
    part.name = "file";
    part.filename = file.filename().string();
    part.contentType = exportable->mimeType();
    part.file = file;
    upload.multipart.push_back(std::move(part));
    upload.maximumBytes = 1024 * 1024;
    // The handlers hold only a weak reference, so a pending upload does not keep the engine alive,
    // and its callbacks do nothing once the engine is gone.
    std::weak_ptr<Engine> weak = shared_from_this();
    URLClientHandlers handlers;
    handlers.progress = [weak](double fraction) {
        if (auto self = weak.lock()) self->uploadProgress(fraction);
    };
    handlers.completion = [weak](const URLClientResult& result) {
        auto self = weak.lock();
        if (!self) return;
        if (result.error) return self->failedToExportWithError(*result.error);
        // A transport error is handled first; otherwise the HTTP status and the JSON body decide
        // between a failure and didExport.
        if (auto refusal = expensifyReceiptAnswerError(result.response.statusCode, result.data))
            return self->failedToExportWithError(*refusal);
        self->didExport();
    };
    networkEngine_->start(std::move(upload), std::move(handlers));
}

bool ExpensifyEngine::saveCredentials() {
    auto keychain = KeychainStore::defaultStore();
    NSError error;
    // The secret is written first, and the failure path for the id below removes it again.
    if (!keychain->setPasswordForService(tmpPartnerUserSecret_, kKeychainService, kPartnerUserSecretAccount, &error)) {
        FVLogError("Error while saving the partner user secret from keychain: {}", error.localizedDescription());
        return false;
    }
    if (!keychain->setPasswordForService(tmpPartnerUserId_, kKeychainService, kPartnerUserIdAccount, &error)) {
        FVLogError("Error while saving the partner user id from keychain: {}", error.localizedDescription());
        // Half a pair is no sign-in; leave none behind.
        keychain->deletePasswordForService(kKeychainService, kPartnerUserSecretAccount);
        return false;
    }
    return true;
}

void ExpensifyEngine::loginWithViewController(const std::shared_ptr<UIViewController>& controller) {
    NSError error;
    auto id = partnerUserId(&error);
    // Each step runs only when the one before gave a value, so error holds the first failure.
    auto secret = id ? partnerUserSecret(&error) : std::nullopt;
    auto url = secret ? authorizationUrlWithUserIdAndUserSecret(*id, *secret, &error) : std::nullopt;
    auto navigation = controller ? controller->navigationController() : nullptr;
    if (!url || !navigation) {
        // With an address but no navigation controller, a new error replaces error; without an
        // address, the keychain or settings error stands.
        if (url) error = expensifyError(0, "The sign-in could not be shown.");
        auto self = shared_from_this();
        // The failure reaches the delegate later on the main queue, and the captured strong
        // reference keeps the engine alive until then.
        dispatch_async(dispatch_get_main_queue(), [self, error] {
            if (auto delegate = self->loginDelegate()) delegate->engineLoginFailedWithError(error);
        });
        return;
    }
    // The pair waits in these members until the web screen reports success, when saveCredentials
    // writes it to the keychain.
    tmpPartnerUserId_ = *id;
    tmpPartnerUserSecret_ = *secret;
    auto screen = std::make_shared<ExpensifyLoginWebController>();
    screen->setDelegate(std::static_pointer_cast<ExpensifyEngine>(shared_from_this()));
    navigation->pushViewControllerAnimated(screen, true);
    screen->loadURL(*NSURL::URLWithString(*url));
}

void ExpensifyEngine::expensifyLoginWebControllerLoginSucceeded(ExpensifyLoginWebController& controller) {
    // Saving comes before the screen is popped and the delegate is told, so a failed save turns
    // the success into a keychain error.
    const bool saved = saveCredentials();
    if (auto navigation = controller.navigationController()) navigation->popViewControllerAnimated(true);
    auto delegate = loginDelegate();
    if (!delegate) return;
    if (saved) delegate->engineDidLogin();
    else delegate->engineLoginFailedWithError(expensifyError(0, "The sign-in could not be stored in the keychain."));
}

void ExpensifyEngine::expensifyLoginWebControllerLoginFailed(ExpensifyLoginWebController& controller) {
    // A failed web sign-in reports no error value, and unlike a success, the delegate is told
    // before the screen is popped.
    if (auto delegate = loginDelegate()) delegate->engineLoginFailedWithError(std::nullopt);
    if (auto navigation = controller.navigationController()) navigation->popViewControllerAnimated(true);
}

void ExpensifyEngine::logout() {
    auto keychain = KeychainStore::defaultStore();
    // Both accounts are deleted even when the first deletion fails; failures are only logged, and
    // the base logout always follows.
    for (const char* account : {kPartnerUserIdAccount, kPartnerUserSecretAccount}) {
        NSError error;
        if (!keychain->deletePasswordForService(kKeychainService, account, &error))
            FVLogError("Error while logging out from Expensify: {}", error.localizedDescription());
    }
    Engine::logout();
}
