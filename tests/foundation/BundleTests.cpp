/*
 * Checks how NSBundle answers lookups in two places: the main bundle's shipped resources, and a
 * temporary folder laid out as a bundle. It also checks StringsTable::parse on its own. A bundle
 * reads its Info.plist and .strings tables from its root, and falls back to the key or the given
 * text when a translation is missing. Resources are searched for in the root, then in en.lproj,
 * then in a named subfolder. The parser keeps every well-formed entry and reports each fault with
 * the line where it was found.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Foundation/NSBundle.h"
#include "Foundation/StringsTable.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using folivo::test::TempDir;

// Parent folders are made first so that paths such as en.lproj/Localizable.strings can be written
// into a fresh folder; binary mode keeps the text byte for byte.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Reads the resource folder that ships with the test program, so these values hold only for that
// folder's Info.plist.
TEST(MainBundle, InfoComesFromTheResourcesFolder) {
    NSBundle& bundle = NSBundle::mainBundle();
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleShortVersionString"), Value("1.0"));
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleName"), Value("Folivo Scan"));
    EXPECT_EQ(bundle.bundleIdentifier(), "com.folivo.scan");
    EXPECT_TRUE(bundle.objectForInfoDictionaryKey("NoSuchKey").isNull());
    EXPECT_EQ(bundle.pathForResourceOfType("Info", "plist"), bundle.resourcePath() / "Info.plist");
    // Neither text is in any table, so each comes back unchanged as its own key.
    EXPECT_EQ(NSLocalizedString("A text nobody translated"), "A text nobody translated");
    EXPECT_EQ(NSLocalizedStringFromTable("Unknown title", "OtherLocalizable"), "Unknown title");
}

// Each test gets a new TempDir, so bundles built on root() see only the files that test wrote.
class BundleFolder : public ::testing::Test {
protected:
    TempDir dir;
    fs::path root() const { return dir.path(); }
};

TEST_F(BundleFolder, StringTablesAnswerTheKeyWhenATextIsMissing) {
    // The third entry escapes \n in both key and value, so its lookup below passes the unescaped
    // key with real newlines.
    writeFile(root() / "en.lproj/Localizable.strings",
              "/* screens */\n\"Done\" = \"Done!\";\n\"\\n--\\nSent with Folivo Scan.\" = \"\\n--\\nSent with Folivo Scan.\\nhttps://example.invalid\";\n");
    writeFile(root() / "en.lproj/OtherLocalizable.strings", "\"PWorkflow\" = \"Workflow\";\n");
    NSBundle bundle(root());

    // An empty table name reads Localizable, giving the same answer as naming it.
    EXPECT_EQ(bundle.localizedStringForKeyValueTable("Done", "", ""), "Done!");
    EXPECT_EQ(bundle.localizedStringForKeyValueTable("Done", "", "Localizable"), "Done!");
    EXPECT_EQ(bundle.localizedStringForKeyValueTable("\n--\nSent with Folivo Scan.", "", ""),
              "\n--\nSent with Folivo Scan.\nhttps://example.invalid");
    EXPECT_EQ(bundle.localizedStringForKeyValueTable("PWorkflow", "", "OtherLocalizable"), "Workflow");
    // Missing: the key, or the given fallback text; tables do not leak into each other.
    EXPECT_EQ(bundle.localizedStringForKeyValueTable("Cancel", "", ""), "Cancel");
    // When a fallback text is given it is returned in place of the key.
    EXPECT_EQ(bundle.localizedStringForKeyValueTable("Cancel", "Abort", ""), "Abort");
    EXPECT_EQ(bundle.localizedStringForKeyValueTable("Done", "", "OtherLocalizable"), "Done");
    EXPECT_EQ(bundle.localizedStringForKeyValueTable("Done", "", "NoSuchTable"), "Done");
}

// A fresh NSBundle is built after the write, so the second check reads the truncated plist, not a
// cached empty one.
TEST_F(BundleFolder, AMissingOrBrokenInfoPlistLeavesAnEmptyInfoDictionary) {
    EXPECT_TRUE(NSBundle(root()).infoDictionary().empty());
    writeFile(root() / "Info.plist", "<plist><dict><key>broken");
    EXPECT_TRUE(NSBundle(root()).infoDictionary().empty());
}

// Lookups accept the type with or without a leading dot, or left empty with the extension kept in
// the name; the root is searched before en.lproj.
TEST_F(BundleFolder, ResourcesAreFoundInTheFolderThenInTheLocalization) {
    writeFile(root() / "menu.png", "png");
    writeFile(root() / "en.lproj/Help.html", "html");
    writeFile(root() / "Names/catalogue.json", "{}");
    NSBundle bundle(root());
    EXPECT_EQ(bundle.pathForResourceOfType("menu", "png"), root() / "menu.png");
    EXPECT_EQ(bundle.pathForResourceOfType("menu.png", ""), root() / "menu.png");
    EXPECT_EQ(bundle.pathForResourceOfType("Help", ".html"), root() / "en.lproj/Help.html");
    EXPECT_EQ(bundle.pathForResourceOfTypeInDirectory("catalogue", "json", "Names"), root() / "Names/catalogue.json");
    EXPECT_EQ(bundle.pathForResourceOfType("gear", "png"), std::nullopt);
    EXPECT_EQ(bundle.pathForResourceOfType("Names", ""), std::nullopt) << "a folder is not a resource file";
}

// A leading byte-order mark and both comment styles are skipped. \U pairs D83D and DCC4 join into
// one character, and two entries may share a line. A raw newline may sit inside a key, and the
// repeated "a" keeps its later value, leaving 5 distinct keys.
TEST(StringsTableParsing, EscapesAndComments) {
    auto entries = StringsTable::parse(
        "\xEF\xBB\xBF// line comment\n"
        "/* block\n comment */ \"a\" = \"1\";\n"
        "\"quote \\\"x\\\"\"=\"back\\\\slash\\ttab\";\n"
        "\"u\" = \"\\U00e9\\u2014\\UD83D\\UDCC4\";  \"same line\" = \"ok\" ;\n"
        "\"multi\nline\" = \"value\";\n"
        "\"a\" = \"later wins\";\n");
    EXPECT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries["a"], "later wins");
    EXPECT_EQ(entries["quote \"x\""], "back\\slash\ttab");
    EXPECT_EQ(entries["u"], "\u00e9\u2014\U0001F4C4");
    EXPECT_EQ(entries["same line"], "ok");
    EXPECT_EQ(entries["multi\nline"], "value");
}

TEST(StringsTableParsing, FaultsAreReportedByLineAndGoodEntriesKept) {
    struct Case {
        std::string text;
        std::vector<std::string> keys;  // what is still read
        std::string firstError;
    };
    const Case cases[] = {
        {"\"a\" = \"1\";\n\"b\" = \"2\"\n\"c\" = \"3\";\n", {"a"}, "line 3: expected \";\" after the value"},
        {"\"a\" = \"1\";\nb = \"2\";\n\"c\" = \"3\";\n", {"a", "c"}, "line 2: expected a quoted string"},
        {"\"a\" \"1\";\n\"c\" = \"3\";\n", {"c"}, "line 1: expected \"=\" after the key"},
        {"\"a\" = \"1\";\n\"open = \"2\";\n", {"a"}, "line 2: expected \"=\" after the key"},
        {"\"a\" = \"1\";\n\"b\" = \"unterminated\n", {"a"}, "line 2: unterminated string"},
        {"\"a\" = \"\\U12\";\n\"c\" = \"3\";\n", {"c"}, "line 1: malformed \\U escape"},
        {"\"a\" = \"\\UDC00\";\n", {}, "line 1: malformed \\U escape"},
        {"\"bad\xFF\" = \"1\";\n\"c\" = \"3\";\n", {"c"}, "line 1: the entry is not valid UTF-8"},
        {"/* never closed\n\"a\" = \"1\";", {}, "line 1: unterminated comment"},
        {std::string("\xFF\xFE\"\0a\0\"\0", 8), {}, "line 1: the table is UTF-16; only UTF-8 is read"},
    };
    // Only the first reported error is compared; later ones may follow from the same fault.
    for (const Case& c : cases) {
        std::vector<std::string> errors;
        auto entries = StringsTable::parse(c.text, &errors);
        std::vector<std::string> keys;
        for (const auto& entry : entries) keys.push_back(entry.first);
        EXPECT_EQ(keys, c.keys) << c.text;
        ASSERT_FALSE(errors.empty()) << c.text;
        EXPECT_EQ(errors.front(), c.firstError) << c.text;
    }
}

}  // namespace
