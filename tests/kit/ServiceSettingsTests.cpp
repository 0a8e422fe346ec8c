// The connectors' deployment settings: empty unless stored, and a base address only when it is
// https, or http to this machine.

#include <gtest/gtest.h>

#include "plugins/kit/ServiceSettings.h"
#include "store/Settings.h"
#include "support/DataRoot.h"

namespace {

class ServiceSettingsTest : public folivo::test::DataRootTest {};

TEST_F(ServiceSettingsTest, ABaseAddressIsHttpsOrHttpToThisMachine) {
    struct Case {
        const char* stored;  // nullptr: nothing stored
        bool taken;
        long code;
    };
    const Case cases[] = {
        {"https://api.example.com/2", true, 0},
        {"http://127.0.0.1:8080", true, 0},
        {"http://[::1]:8080/x", true, 0},
        {"http://localhost:1", true, 0},
        {nullptr, false, ServiceSettingsErrorMissing},
        {"", false, ServiceSettingsErrorMissing},
        {"http://api.example.com", false, ServiceSettingsErrorRefused},
        {"http://127.0.0.1.example.com", false, ServiceSettingsErrorRefused},
        {"ftp://127.0.0.1/", false, ServiceSettingsErrorRefused},
        {"https://user:pass@api.example.com", false, ServiceSettingsErrorRefused},
        {"not an address", false, ServiceSettingsErrorRefused},
        {"https://", false, ServiceSettingsErrorRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        Settings::sharedSettings().setStringForKey(c.stored ? std::optional<std::string>(c.stored) : std::nullopt, kBoxBaseURLSetting);
        NSError error;
        const auto url = serviceBaseURL(kBoxBaseURLSetting, &error);
        EXPECT_EQ(url.has_value(), c.taken);
        if (c.taken) {
            EXPECT_EQ(url->absoluteString(), c.stored);
            continue;
        }
        EXPECT_EQ(error.domain(), kServiceSettingsErrorDomain);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_NE(error.localizedDescription().find("\"BoxBaseURL\""), std::string::npos) << error.localizedDescription();
        if (c.stored && *c.stored) EXPECT_EQ(error.localizedDescription().find(c.stored), std::string::npos) << "the value is not shown";
    }
}

TEST_F(ServiceSettingsTest, AKeyIsWhatIsStoredElseEmpty) {
    EXPECT_EQ(serviceSetting(kDropboxAppKeySetting), "");
    Settings::sharedSettings().setStringForKey(std::string("abc123"), kDropboxAppKeySetting);
    EXPECT_EQ(serviceSetting(kDropboxAppKeySetting), "abc123");
    Settings::sharedSettings().setStringForKey(std::string(5000, 'k'), kDropboxAppKeySetting);
    EXPECT_EQ(serviceSetting(kDropboxAppKeySetting), "") << "a value this long is damage";
}

}  // namespace
