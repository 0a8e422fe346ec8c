#pragma once
// A locale by its identifier ("en_US", "de_DE"). The current locale is the process's (from LANG and
// the LC_ variables, as ICU reads them) unless a test fixes one.

#include <optional>
#include <string>

class NSLocale {
public:
    explicit NSLocale(std::string identifier) : identifier_(std::move(identifier)) {}
    static NSLocale localeWithLocaleIdentifier(std::string identifier) { return NSLocale(std::move(identifier)); }
    static NSLocale currentLocale();
    static void setCurrentLocaleForTesting(std::optional<std::string> identifier);

    const std::string& localeIdentifier() const { return identifier_; }
    // "en" for "en_US"
    std::string languageCode() const;

    bool operator==(const NSLocale&) const = default;

private:
    std::string identifier_;
};
