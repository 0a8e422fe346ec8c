#pragma once
// The "Expensify" connector: a job's file goes up as an expense receipt, with the expense's
// merchant, date, amount and currency when the form gave a merchant. The application signs in as a
// partner: every request carries a single-sign-on value (a JSON object encrypted with the partner's
// AES-256 key, in hex) made for this installation's partner user secret; the user signs in once on
// the service's page, and the partner user id and secret are kept in the keychain from then on.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSData.h"
#include "export/Engine.h"
#include "plugins/expensify/ExpensifyLoginWebController.h"

class URLClient;

inline constexpr std::string_view kExpensifyPluginOptionMerchant = "kExpensifyPluginOptionMerchant";
inline constexpr std::string_view kExpensifyPluginOptionDate = "kExpensifyPluginOptionDate";
inline constexpr std::string_view kExpensifyPluginOptionAmount = "kExpensifyPluginOptionAmount";
inline constexpr std::string_view kExpensifyPluginOptionCurrencyCode = "kExpensifyPluginOptionCurrencyCode";
inline constexpr std::string_view ExpensifyErrorDomain = "Expensify";

class ExpensifyEngine : public Engine, public ExpensifyLoginWebControllerDelegate {
public:
    static constexpr const char* kKeychainService = "Expensify";
    static constexpr const char* kPartnerUserIdAccount = "partnerUserId";
    static constexpr const char* kPartnerUserSecretAccount = "partnerUserSecret";
    static constexpr const char* kPartnerName = "duridereva";
    static constexpr const char* kExitURL = "http://localhost/done";
    static constexpr const char* kDeviceIdentifierKey = "FVDeviceIdentifier";
    // Deployment settings beside the service's address and partner password (ServiceSettings.h):
    // the sign-on key and vector, in hex.
    static constexpr const char* kKeySetting = "ExpensifyKey";
    static constexpr const char* kIVSetting = "ExpensifyIV";

    static void registerEngine();

    ExpensifyEngine();

    bool hasCredentials() override;
    void loginWithViewController(const std::shared_ptr<UIViewController>& controller) override;
    void logout() override;
    void send(const std::shared_ptr<ExportContainer>& container) override;

    // Stored, else fresh (not stored); none when the keychain could not be read.
    std::optional<std::string> partnerUserId(NSError* error = nullptr);
    std::optional<std::string> partnerUserSecret(NSError* error = nullptr);

    std::string ssoDataJsonWithPartnerUserSecret(const std::string& secret) const;
    std::optional<std::string> encryptedSsoDataWithUserSecret(const std::string& secret, NSError* error = nullptr) const;
    static std::optional<NSData> AES256EncryptZeroPaddingData(const NSData& data, const NSData& key, const NSData& vector);
    static std::string hexStringWithData(const NSData& data);
    static std::optional<NSData> dataWithHexString(std::string_view text);

    std::optional<std::string> authorizationUrlWithUserIdAndUserSecret(const std::string& userId, const std::string& secret,
                                                                       NSError* error = nullptr) const;
    // Absent values are empty texts; no merchant, no transaction.
    std::optional<std::string> uploadReceiptUrlWithComment(const std::string& comment, const std::string& merchant,
                                                           const std::string& date, const std::string& amount,
                                                           const std::string& currencyCode, NSError* error = nullptr);
    bool saveCredentials();

    void expensifyLoginWebControllerLoginSucceeded(ExpensifyLoginWebController& controller) override;
    void expensifyLoginWebControllerLoginFailed(ExpensifyLoginWebController& controller) override;

    // 32 lowercase hexadecimal digits, made once per data root.
    static std::string deviceIdentifier();
    // The clock the sign-on value's "expires" is taken from (tests fix it).
    static void setClockForTesting(std::function<std::chrono::system_clock::time_point()> clock);

private:
    std::optional<std::string> baseEndpoint(NSError* error) const;
    std::optional<std::string> keychainValue(const char* account, NSError* error, bool* stored);

    std::shared_ptr<URLClient> networkEngine_;
    std::string tmpPartnerUserId_;
    std::string tmpPartnerUserSecret_;
};
