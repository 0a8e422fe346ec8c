/*
 * Checks the text helpers against fixed expected strings. It covers UUIDs in version 4 text form
 * and SHA-1 digests for standard vectors. It covers date formatting by pattern, by locale style
 * and with the current locale and time zone. It covers case-insensitive comparison under a locale
 * and folding of case and accents. Date tests format kMoment through the format helper, which
 * builds a fresh formatter each time. One test sets the current locale and time zone for testing
 * and clears them before asserting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "Foundation/Digest.h"
#include "Foundation/NSDateFormatter.h"
#include "Foundation/NSString+Comparison.h"
#include "Foundation/NSUUID.h"

namespace {

using NSStringComparison::localizedCaseInsensitiveCompare;
using NSStringComparison::stringByFoldingWithOptions;

// 8-4-4-4-12 upper-case hexadecimal digits, version 4, RFC 4122 variant.
bool isVersion4Form(const std::string& text) {
    // The 32 hexadecimal digits plus four dashes give 36 characters.
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // The four dashes split the text into groups of 8, 4, 4, 4 and 12.
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        bool hex = (text[i] >= '0' && text[i] <= '9') || (text[i] >= 'A' && text[i] <= 'F');
        if (dash ? text[i] != '-' : !hex) return false;
    }
    // Index 14 is the first digit of the third group, which holds the version. Index 19 is the
    // first digit of the fourth group, whose top bits give the variant.
    return text[14] == '4' && std::string("89AB").find(text[19]) != std::string::npos;
}

TEST(UUID, UpperCaseVersion4InStandardGroups) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string text = NSUUID().UUIDString();
        EXPECT_TRUE(isVersion4Form(text)) << text;
        seen.insert(text);
    }
    // 100 distinct strings from 100 calls, so repeated calls do not hand back the same UUID.
    EXPECT_EQ(seen.size(), 100u);
}

TEST(UUID, ReadsItsTextFormBack) {
    NSUUID uuid;
    EXPECT_EQ(NSUUID::UUIDWithString(uuid.UUIDString()), uuid);
    // Lower-case input is accepted and comes back upper case.
    EXPECT_EQ(NSUUID::UUIDWithString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")->UUIDString(),
              "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // Refused: the empty string, the digits without dashes, one digit short, a non-hex letter, and
    // an underscore where a dash belongs.
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                            "E621E1F8-C36C-495A-93FC_0C247A3E6E5F"})
        EXPECT_FALSE(NSUUID::UUIDWithString(bad)) << bad;
}

TEST(SHA1, KnownVectors) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"The quick brown fox jumps over the lazy dog", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {std::string("\0\xff", 2), "aa3e5dcdd77b153f2e59bd0d8794fde33cb4e486"},
    };
    for (const Case& c : cases) EXPECT_EQ(Digest::hexString(Digest::SHA1(c.input)), c.digest) << c.input.substr(0, 20);
}

// 3 March 2015, 09:05:00.123 UTC
const NSDate kMoment = NSDate{} + std::chrono::seconds(1425373500) + std::chrono::milliseconds(123);

// Dereferences the zone lookup, so every zone name passed in must exist.
std::string format(const std::string& pattern, const char* zone, const char* locale = "en_US") {
    NSDateFormatter formatter;
    formatter.setDateFormat(pattern);
    formatter.setLocale(NSLocale(locale));
    formatter.setTimeZone(*NSTimeZone::timeZoneWithName(zone));
    return formatter.stringFromDate(kMoment);
}

TEST(DateFormatting, PatternsInAFixedTimeZone) {
    EXPECT_EQ(format("yyyy/MM/dd HH:mm:ss:SSS", "UTC"), "2015/03/03 09:05:00:123");
    // Berlin is one hour ahead of UTC in March, so the time reads 10:05.
    EXPECT_EQ(format("yyyy/MM/dd HH:mm:ss:SSS", "Europe/Berlin"), "2015/03/03 10:05:00:123");
    // New York is five hours behind UTC before its clocks change later in March, so the time reads
    // 04:05.
    EXPECT_EQ(format("yyyy-MM-dd HH:mm", "America/New_York"), "2015-03-03 04:05");
    // Auckland is thirteen hours ahead, so it is 22:05 the same day and the date does not change.
    EXPECT_EQ(format("yyyyMMdd", "Pacific/Auckland"), "20150303");
    EXPECT_EQ(format("EEEE d MMMM", "UTC", "de_DE"), "Dienstag 3 M\u00e4rz");
    // Text in single quotes is copied as it stands.
    EXPECT_EQ(format("'Scan' yyyy", "UTC"), "Scan 2015");
}

TEST(DateFormatting, StylesFollowTheLocale) {
    NSDateFormatter formatter;
    formatter.setTimeZone(*NSTimeZone::timeZoneWithName("UTC"));
    formatter.setLocale(NSLocale("de_DE"));
    formatter.setDateStyle(NSDateFormatterShortStyle);
    formatter.setTimeStyle(NSDateFormatterShortStyle);
    EXPECT_EQ(formatter.stringFromDate(kMoment), "03.03.15, 09:05");
    formatter.setLocale(NSLocale("en_US"));
    // Changing the locale alone changes both the date order and the time form.
    EXPECT_EQ(formatter.stringFromDate(kMoment), "3/3/15, 9:05\u202FAM");  // CLDR puts a narrow no-break space before AM
    formatter.setTimeStyle(NSDateFormatterNoStyle);
    EXPECT_EQ(formatter.stringFromDate(kMoment), "3/3/15");
    // With styles set, dateFormat reports the pattern that the style chose for the locale.
    EXPECT_EQ(formatter.dateFormat(), "M/d/yy");
    // A pattern set later wins over the styles.
    formatter.setDateFormat("yyyy");
    EXPECT_EQ(formatter.stringFromDate(kMoment), "2015");
}

TEST(DateFormatting, NothingSetFormatsNothingAndBadInputGivesNoDate) {
    NSDateFormatter formatter;
    // With neither a pattern nor a style, formatting gives an empty string rather than a default
    // form.
    EXPECT_EQ(formatter.stringFromDate(kMoment), "");
    formatter.setTimeZone(*NSTimeZone::timeZoneWithName("UTC"));
    formatter.setDateFormat("yyyy/MM/dd HH:mm:ss:SSS");
    EXPECT_EQ(formatter.dateFromString("2015/03/03 09:05:00:123"), kMoment);
    // Refused: missing time, an impossible month and day, text left over at the end, and words.
    for (const char* bad : {"", "2015/03/03", "2015/13/45 09:05:00:123", "2015/03/03 09:05:00:123 extra", "yesterday"})
        EXPECT_FALSE(formatter.dateFromString(bad)) << bad;
    EXPECT_FALSE(NSTimeZone::timeZoneWithName("Mars/Olympus_Mons"));
}

TEST(DateFormatting, TheDefaultsAreTheCurrentLocaleAndTimeZone) {
    NSLocale::setCurrentLocaleForTesting("de_DE");
    NSTimeZone::setLocalTimeZoneForTesting("Asia/Tokyo");
    NSDateFormatter formatter;
    // Cleared before the assertions, which still see de_DE and Tokyo, so the formatter captured
    // them when it was built.
    NSLocale::setCurrentLocaleForTesting(std::nullopt);
    NSTimeZone::setLocalTimeZoneForTesting(std::nullopt);
    EXPECT_EQ(formatter.locale().localeIdentifier(), "de_DE");
    formatter.setDateFormat("HH:mm MMMM");
    // Tokyo is nine hours ahead of UTC, so 09:05 becomes 18:05.
    EXPECT_EQ(formatter.stringFromDate(kMoment), "18:05 M\u00e4rz");
}

TEST(LocalizedComparison, IgnoresCaseButNotLettersOrAccents) {
    struct Case {
        const char* a;
        const char* b;
        NSComparisonResult result;
    };
    const Case cases[] = {
        {"apple", "Apple", NSOrderedSame},
        {"apple", "Banana", NSOrderedAscending},      // bytewise, "B" comes first
        {"Zebra", "apple", NSOrderedDescending},
        {"\u00e9clair", "ezra", NSOrderedAscending},  // bytewise, "é" comes after every ASCII letter
        {"cote", "c\u00f4te", NSOrderedAscending},
        {"c\u00f4te", "C\u00d4TE", NSOrderedSame},
        {"e\u0301", "\u00e9", NSOrderedSame},          // the same letter, encoded two ways
        {"", "a", NSOrderedAscending},
    };
    const NSLocale english("en_US");
    for (const Case& c : cases) {
        EXPECT_EQ(localizedCaseInsensitiveCompare(c.a, c.b, english), c.result) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the result, which holds the comparison consistent for
        // sorting.
        EXPECT_EQ(localizedCaseInsensitiveCompare(c.b, c.a, english), -c.result) << c.b << " vs " << c.a;
    }
    EXPECT_EQ(localizedCaseInsensitiveCompare("\u00f6l", "zebra", english), NSOrderedAscending);
    // The same pair orders the other way in Swedish, where ö sorts after z.
    EXPECT_EQ(localizedCaseInsensitiveCompare("\u00f6l", "zebra", NSLocale("sv_SE")), NSOrderedDescending);
}

TEST(LocalizedComparison, SortsNamesAsAReaderExpects) {
    std::vector<std::string> names = {"zebra", "\u00c9clair", "apple", "Banana", "eclair", "Apricot"};
    // stable_sort needs a strict order, so only NSOrderedAscending counts as less.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return localizedCaseInsensitiveCompare(a, b, NSLocale("en_US")) == NSOrderedAscending;
    });
    // eclair comes before Éclair because an unaccented letter sorts before its accented form.
    EXPECT_EQ(names, (std::vector<std::string>{"apple", "Apricot", "Banana", "eclair", "\u00c9clair", "zebra"}));
}

TEST(Folding, CaseAndDiacriticsForMatching) {
    struct Case {
        const char* text;
        unsigned options;
        const char* folded;
    };
    const Case cases[] = {
        {"Caf\u00e9", NSDiacriticInsensitiveSearch, "Cafe"},
        {"Caf\u00e9", NSCaseInsensitiveSearch, "caf\u00e9"},
        {"CAF\u00c9", NSCaseInsensitiveSearch | NSDiacriticInsensitiveSearch, "cafe"},
        {"Cafe\u0301", NSCaseInsensitiveSearch, "caf\u00e9"},  // decomposed accent comes out composed
        {"Stra\u00dfe", NSCaseInsensitiveSearch, "strasse"},
        {"\u00c5ngstr\u00f6m", NSCaseInsensitiveSearch | NSDiacriticInsensitiveSearch, "angstrom"},
        {"plain", 0, "plain"},
        {"bad \xFF byte", NSCaseInsensitiveSearch, "bad \uFFFD byte"},
    };
    // Folding with options 0 leaves the text unchanged. A case-insensitive fold turns ß into ss
    // and an invalid byte into U+FFFD.
    for (const Case& c : cases) EXPECT_EQ(stringByFoldingWithOptions(c.text, c.options), c.folded) << c.text;
}

}  // namespace
