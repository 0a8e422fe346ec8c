/*
 * Checks how Value trees are turned into XML property lists, JSON and base64 text, and read back.
 * Round trips must keep each kind, including whether a whole number is an integer or a double.
 * Hand-written property lists must parse. Malformed input must give a read error whose text names
 * the fault, and values a format cannot hold must be refused when writing. For JSON, the tests pin
 * the depth limit, and text forms for bytes, dates and NaN. The last tests cover how Value
 * converts loosely or raises an exception on strict access.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Foundation/NSException.h"
#include "Foundation/NSJSONSerialization.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/Value.h"

namespace {

// Every kind a property list holds, nested, with text that XML must escape.
Value sampleTree() {
    // The quarter second checks that writing and reading a date keeps fractions of a second.
    NSDate date = NSDateHelpers::dateWithTimeIntervalSince1970(1425373500.25);
    // The negative integer's size is above 2 to the 53rd, so it reads back exactly only if kept as
    // an integer and never passed through a double.
    return Value::Dictionary{
        {"name", "Invoice <2015> & \"co\"\n\ttabbed\r"},
        {"unicode", "Caf\u00e9 \u2014 \U0001F4C4"},
        {"empty", ""},
        {"blank", "   "},
        {"count", 42},
        {"negative", -9007199254740993LL},
        {"ratio", 0.75},
        {"whole", 3.0},
        {"on", true},
        {"off", false},
        {"bytes", NSData{0x00, 0xFF, 0x10, 0x80, 0x7F}},
        {"noBytes", NSData{}},
        {"when", date},
        {"list", Value::Array{1, "two", Value::Array{}, Value::Dictionary{{"deep", Value::Array{Value::Dictionary{}}}}}},
        {"", "empty key"},
    };
}

TEST(PropertyList, RoundTripKeepsEveryKindAndNesting) {
    Value tree = sampleTree();
    NSError error;
    auto xml = NSPropertyListSerialization::dataWithPropertyList(tree, &error);
    ASSERT_TRUE(xml) << error.localizedDescription();
    auto back = NSPropertyListSerialization::propertyListWithData(*xml, &error);
    ASSERT_TRUE(back) << error.localizedDescription();
    EXPECT_EQ(*back, tree);
    // 3.0 is whole but must come back as a double, and 42 must come back as an integer.
    EXPECT_TRUE((*back)["whole"].isDouble());
    EXPECT_TRUE((*back)["count"].isInteger());
}

TEST(PropertyList, ReadsHandWrittenFiles) {
    const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Example//DTD PLIST 1.0//EN" "http://example.invalid/plist.dtd">
<plist version="1.0">
<!-- a comment -->
<dict>
    <key>Plugins</key>
    <array>
        <dict>
            <key>class</key> <string>PWorkflow</string>
            <key>enabled</key> <true/>
            <key>hex</key> <integer>0x1F</integer>
            <key>big</key> <integer>18446744073709551615</integer>
            <key>inf</key> <real>+infinity</real>
            <key>data</key> <data>
                AAEC
                Aw==
            </data>
            <key>date</key> <date>2015-03-03T09:05:00Z</date>
        </dict>
    </array>
</dict>
</plist>)";
    NSError error;
    auto value = NSPropertyListSerialization::propertyListWithData(xml, &error);
    ASSERT_TRUE(value) << error.localizedDescription();
    // at throws if the array is empty, so a parse that dropped the inner dictionary fails here
    // rather than reading past the end.
    const Value& plugin = (*value)["Plugins"].asArray().at(0);
    EXPECT_EQ(plugin["class"], Value("PWorkflow"));
    EXPECT_EQ(plugin["enabled"], Value(true));
    // The integer in the file is written in hexadecimal.
    EXPECT_EQ(plugin["hex"], Value(31));
    // The value is too big for a signed 64-bit integer, so it is read as a double.
    EXPECT_DOUBLE_EQ(plugin["big"].asDouble(), 18446744073709551615.0);
    EXPECT_TRUE(std::isinf(plugin["inf"].asDouble()));
    // The base64 text is split over lines with surrounding whitespace, and the reader still joins
    // it.
    EXPECT_EQ(plugin["data"], Value(NSData{0, 1, 2, 3}));
    EXPECT_EQ(plugin["date"], Value(NSDateHelpers::dateWithTimeIntervalSince1970(1425373500)));
}

TEST(PropertyList, MalformedInputGivesAnErrorNamingTheFault) {
    struct Case {
        const char* xml;
        const char* mentions;
    };
    // An empty mentions string is found in any text, so those cases check only the error code.
    const Case cases[] = {
        {"", ""},
        {"not xml at all", ""},
        {"bplist00\x01\x02", "binary"},
        {"<plist><dict><key>a</key></dict></plist>", "without a value"},
        {"<plist><dict><string>a</string><string>b</string></dict></plist>", "<key>"},
        {"<plist><integer>12x</integer></plist>", "integer"},
        {"<plist><integer>99999999999999999999999</integer></plist>", "integer"},
        {"<plist><real>abc</real></plist>", "real"},
        {"<plist><date>yesterday</date></plist>", "date"},
        {"<plist><data>!!!</data></plist>", "base64"},
        {"<plist><widget/></plist>", "widget"},
        {"<plist><string>a</string><string>b</string></plist>", "exactly one"},
        {"<dict></dict>", "plist"},
        {"<plist><array><string>open</array></plist>", ""},
        {"<!DOCTYPE p [<!ENTITY e \"x\">]><plist><string>&e;</string></plist>", "entity"},
    };
    for (const Case& c : cases) {
        NSError error;
        EXPECT_FALSE(NSPropertyListSerialization::propertyListWithData(c.xml, &error)) << c.xml;
        // Every malformed input, including the binary header, gives the same read error code.
        EXPECT_EQ(error.code(), NSPropertyListReadCorruptError) << c.xml;
        EXPECT_NE(error.localizedDescription().find(c.mentions), std::string::npos)
            << c.xml << " -> " << error.localizedDescription();
    }
}

TEST(PropertyList, RefusesToWriteWhatCouldNotBeReadBack) {
    // In order: a null value, a null inside an array, a control character, bytes that are not
    // valid UTF-8, and a control character in a key.
    const Value cases[] = {
        Value(),
        Value::Dictionary{{"a", Value::Array{Value()}}},
        Value("bell \x07"),
        Value("broken \xE9 utf-8"),
        Value::Dictionary{{"key\x01", 1}},
    };
    for (const Value& value : cases) {
        NSError error;
        EXPECT_FALSE(NSPropertyListSerialization::dataWithPropertyList(value, &error)) << value.description();
        EXPECT_EQ(error.code(), NSPropertyListWriteInvalidError);
    }
}

TEST(JSON, RoundTripKeepsNestingAndNumberKinds) {
    // JSON holds a null, which a property list refuses. INT64_MIN must stay an integer, and 1.0
    // must stay a double.
    Value tree = Value::Dictionary{
        {"text", "Caf\u00e9 \"quoted\" \\ \n"},
        {"n", 7},
        {"big", INT64_MIN},
        {"x", 2.5},
        {"whole", 1.0},
        {"flag", false},
        {"nothing", Value()},
        {"list", Value::Array{Value::Dictionary{{"k", Value::Array{1, 2, Value::Array{}}}}, "s"}},
    };
    auto back = NSJSONSerialization::JSONObjectWithData(NSJSONSerialization::dataWithJSONObject(tree));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, tree);
    EXPECT_TRUE((*back)["whole"].isDouble());
}

TEST(JSON, AValueIsValidExactlyWhenItReadsBackTheSame) {
    // Wraps a string leaf in depth arrays, so depth counts the arrays around the leaf.
    auto nested = [](int depth) {
        Value value = Value("leaf");
        for (int i = 0; i < depth; ++i) value = Value(Value::Array{value});
        return value;
    };
    const std::vector<std::pair<Value, bool>> cases = {
        {Value::Dictionary{{"n", 7}, {"x", 0.1}, {"s", "Caf\u00e9"}, {"null", Value()}, {"l", Value::Array{true}}}, true},
        {nested(NSJSONSerialization::kMaximumDepth), true},
        {nested(NSJSONSerialization::kMaximumDepth + 1), false},
        {NSData{1}, false},
        {NSDateHelpers::dateWithTimeIntervalSince1970(0), false},
        {std::nan(""), false},
        {-std::numeric_limits<double>::infinity(), false},
        {Value("a\xFF"), false},
        {Value::Dictionary{{"k\xC3", 1}}, false},
        {Value::Array{Value::Dictionary{{"deep", Value::Array{NSData{}}}}}, false},
    };
    for (const auto& [value, valid] : cases) {
        SCOPED_TRACE(value.description().substr(0, 60));
        EXPECT_EQ(NSJSONSerialization::isValidJSONObject(value), valid);
        if (valid) EXPECT_EQ(NSJSONSerialization::JSONObjectWithData(NSJSONSerialization::dataWithJSONObject(value)), value);
    }
}

TEST(JSON, BytesAndDatesBecomeText) {
    Value tree = Value::Dictionary{{"bytes", NSData{0xDE, 0xAD, 0xBE, 0xEF}},
                                   {"when", NSDateHelpers::dateWithTimeIntervalSince1970(0)},
                                   {"nan", std::nan("")}};
    auto back = NSJSONSerialization::JSONObjectWithData(NSJSONSerialization::dataWithJSONObject(tree));
    ASSERT_TRUE(back);
    // The four bytes are written as base64 text, and decoding that text gives the same bytes back.
    EXPECT_EQ((*back)["bytes"], Value("3q2+7w=="));
    EXPECT_EQ(dataWithBase64EncodedString((*back)["bytes"].asString()), (NSData{0xDE, 0xAD, 0xBE, 0xEF}));
    // Time zero is written in UTC as an ISO 8601 string.
    EXPECT_EQ((*back)["when"], Value("1970-01-01T00:00:00Z"));
    // NaN is written as null.
    EXPECT_TRUE((*back)["nan"].isNull());
}

TEST(JSON, InvalidOrHostileInputGivesAnError) {
    const std::string cases[] = {"", "{", "{\"a\":}", "[1,]", "tru", "{\"a\":1} trailing",
                                 std::string(NSJSONSerialization::kMaximumDepth + 10, '[') +
                                     std::string(NSJSONSerialization::kMaximumDepth + 10, ']')};
    for (const std::string& text : cases) {
        NSError error;
        EXPECT_FALSE(NSJSONSerialization::JSONObjectWithData(text, &error)) << text.substr(0, 20);
        EXPECT_FALSE(error.localizedDescription().empty());
    }
}

TEST(JSON, InvalidUTF8InAStringIsReplacedNotThrown) {
    // The writer passes the invalid byte through; the reader then replaces it with U+FFFD instead
    // of failing.
    std::string text = NSJSONSerialization::dataWithJSONObject(Value("a\xFF" "b"));
    EXPECT_EQ(NSJSONSerialization::JSONObjectWithData(text), Value("a\uFFFDb"));
}

TEST(Base64, DecodingRejectsMalformedText) {
    EXPECT_EQ(dataWithBase64EncodedString("TWFu"), NSDataFromString("Man"));
    // Spaces and a newline inside the text are skipped, and padding is honoured: TW E= gives two
    // bytes.
    EXPECT_EQ(dataWithBase64EncodedString("TW E=\n"), NSDataFromString("Ma"));
    EXPECT_EQ(dataWithBase64EncodedString(""), NSData{});
    // Refused: a length that is not a multiple of four, padding in the middle, too much padding, a
    // character outside the alphabet, and data after padding.
    for (const char* bad : {"TWF", "TW=E", "T===", "TWFu!", "TQ==TQ=="}) EXPECT_FALSE(dataWithBase64EncodedString(bad)) << bad;
}

TEST(ValueReadings, LenientConversionsFollowThePlatform) {
    struct Case {
        Value value;
        bool boolean;
        int64_t integer;
    };
    const Case cases[] = {
        {Value("YES"), true, 0},  {Value("no"), false, 0},   {Value("true"), true, 0}, {Value("  -042"), true, -42},
        {Value("0"), false, 0},   {Value("007x"), true, 7},  {Value(""), false, 0},    {Value(2.9), true, 2},
        {Value(0.0), false, 0},   {Value(true), true, 1},    {Value(), false, 0},      {Value(NSData{1}), false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.boolValue(), c.boolean) << c.value.description();
        EXPECT_EQ(c.value.integerValue(), c.integer) << c.value.description();
    }
    EXPECT_EQ(Value(5).stringValue(), "5");
    EXPECT_EQ(Value(true).stringValue(), "1");
    // An array has no string form, so stringValue gives nullopt rather than a text.
    EXPECT_EQ(Value(Value::Array{}).stringValue(), std::nullopt);
}

TEST(ValueReadings, StrictAccessRaisesANamedException) {
    try {
        (void)Value("text").asInteger();
        FAIL() << "no exception";
    } catch (const NSException& e) {
        EXPECT_EQ(e.name(), NSInvalidArgumentException);
    }
    // Subscripting a null value gives null rather than raising.
    EXPECT_TRUE(Value()["missing"].isNull());
    // objectForKey gives nullptr for a missing key, unlike asInteger, which raises on a wrong
    // kind.
    EXPECT_EQ(Value(Value::Dictionary{{"a", 1}}).objectForKey("b"), nullptr);
}

}  // namespace
