#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "Foundation/NSFileManager.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/NSUserDefaults.h"
#include "support/DataRoot.h"

namespace {

using folivo::test::DataRootTest;
namespace fs = std::filesystem;

std::string readDefaultsFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeDefaultsFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class UserDefaultsTest : public DataRootTest {
protected:
    fs::path file() const { return dataRoot() / "Library/Preferences/test.plist"; }
};

TEST_F(UserDefaultsTest, EveryKindSurvivesARestart) {
    const NSDate when = NSDateHelpers::dateWithTimeIntervalSince1970(1425373500);
    {
        NSUserDefaults defaults(file());
        defaults.setObjectForKey("PageSizeLegal", "PdfPageSize");
        defaults.setBoolForKey(true, "SmartDocumentNameEnabled");
        defaults.setIntegerForKey(-7, "Count");
        defaults.setDoubleForKey(0.75, "Quality");
        defaults.setObjectForKey(NSData{0, 1, 254, 255}, "EncodedDocumentNameComponents");
        defaults.setObjectForKey(Value::Array{"a", 2}, "List");
        defaults.setObjectForKey(Value::Dictionary{{"nested", Value::Array{when}}}, "Map");
        defaults.setObjectForKey("gone soon", "Removed");
        defaults.removeObjectForKey("Removed");
        defaults.setObjectForKey("also gone", "Nulled");
        defaults.setObjectForKey(Value(), "Nulled");
    }
    NSUserDefaults restarted(file());
    EXPECT_EQ(restarted.stringForKey("PdfPageSize"), "PageSizeLegal");
    EXPECT_TRUE(restarted.boolForKey("SmartDocumentNameEnabled"));
    EXPECT_EQ(restarted.integerForKey("Count"), -7);
    EXPECT_DOUBLE_EQ(restarted.doubleForKey("Quality"), 0.75);
    EXPECT_EQ(restarted.dataForKey("EncodedDocumentNameComponents"), (NSData{0, 1, 254, 255}));
    EXPECT_EQ(restarted.arrayForKey("List"), (Value::Array{"a", 2}));
    EXPECT_EQ(restarted.dictionaryForKey("Map"), (Value::Dictionary{{"nested", Value::Array{when}}}));
    EXPECT_FALSE(restarted.objectForKey("Removed"));
    EXPECT_FALSE(restarted.objectForKey("Nulled"));
}

// Storing what is already stored leaves the file alone; a different value is written.
TEST_F(UserDefaultsTest, TheSameValueAgainIsNotWrittenAgain) {
    NSUserDefaults defaults(file());
    defaults.setObjectForKey(NSData{1, 2, 3}, "EncodedDocumentNameComponents");
    ASSERT_TRUE(fs::exists(file()));
    fs::remove(file());
    defaults.setObjectForKey(NSData{1, 2, 3}, "EncodedDocumentNameComponents");
    EXPECT_FALSE(fs::exists(file())) << "an unchanged value was written again";
    defaults.setObjectForKey(NSData{1, 2, 4}, "EncodedDocumentNameComponents");
    ASSERT_TRUE(fs::exists(file()));
    EXPECT_EQ(NSUserDefaults(file()).dataForKey("EncodedDocumentNameComponents"), (NSData{1, 2, 4}));
}

TEST_F(UserDefaultsTest, AbsentKeysAndOtherTypesGiveNothing) {
    NSUserDefaults defaults(file());
    defaults.setObjectForKey(Value::Array{1}, "List");
    EXPECT_EQ(defaults.stringForKey("missing"), std::nullopt);
    EXPECT_FALSE(defaults.boolForKey("missing"));
    EXPECT_EQ(defaults.integerForKey("missing"), 0);
    EXPECT_EQ(defaults.stringForKey("List"), std::nullopt);
    EXPECT_EQ(defaults.dataForKey("List"), std::nullopt);
    EXPECT_EQ(defaults.dictionaryForKey("List"), std::nullopt);
    defaults.setIntegerForKey(3, "Number");
    EXPECT_EQ(defaults.stringForKey("Number"), "3");
}

TEST_F(UserDefaultsTest, ACorruptFileIsSetAsideNotLost) {
    const std::string garbage = "<plist><dict><key>Half";
    writeDefaultsFile(file(), garbage);
    {
        NSUserDefaults defaults(file());
        EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
        EXPECT_EQ(readDefaultsFile(file()), garbage) << "reading must not rewrite the file";
        fs::path aside = file();
        aside += ".corrupt";
        EXPECT_EQ(readDefaultsFile(aside), garbage);

        defaults.setObjectForKey("fresh", "Key");
    }
    EXPECT_EQ(NSUserDefaults(file()).stringForKey("Key"), "fresh");

    // A second corrupt file keeps the first copy too.
    writeDefaultsFile(file(), "also broken");
    NSUserDefaults again(file());
    fs::path second = file();
    second += ".corrupt-2";
    EXPECT_EQ(readDefaultsFile(second), "also broken");
    fs::path first = file();
    first += ".corrupt";
    EXPECT_EQ(readDefaultsFile(first), garbage);
}

TEST_F(UserDefaultsTest, AFileWithoutADictionaryCountsAsCorrupt) {
    writeDefaultsFile(file(), "<plist><array/></plist>");
    NSUserDefaults defaults(file());
    EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
    fs::path aside = file();
    aside += ".corrupt";
    EXPECT_TRUE(fs::exists(aside));
}

TEST_F(UserDefaultsTest, AnUnwritableValueIsRefusedAndLaterWritesStillPersist) {
    {
        NSUserDefaults defaults(file());
        defaults.setObjectForKey("kept", "Name");
        defaults.setObjectForKey("control \x01 character", "Name");
        defaults.setObjectForKey(Value::Array{Value()}, "WithNull");
        EXPECT_EQ(defaults.stringForKey("Name"), "kept");
        EXPECT_FALSE(defaults.objectForKey("WithNull"));
        defaults.setObjectForKey("later", "Other");
        EXPECT_TRUE(defaults.synchronize());
    }
    NSUserDefaults restarted(file());
    EXPECT_EQ(restarted.stringForKey("Name"), "kept");
    EXPECT_EQ(restarted.stringForKey("Other"), "later");
}

TEST_F(UserDefaultsTest, WritesFromManyThreadsAllArrive) {
    {
        NSUserDefaults defaults(file());
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&defaults, t] {
                for (int i = 0; i < 25; ++i) defaults.setIntegerForKey(i, "t" + std::to_string(t) + "-" + std::to_string(i));
            });
        for (auto& thread : threads) thread.join();
    }
    EXPECT_EQ(NSUserDefaults(file()).dictionaryRepresentation().size(), 100u);
}

TEST_F(UserDefaultsTest, StandardDefaultsLiveInTheDataRootAndResetRereadsThem) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    EXPECT_EQ(defaults->filePath(), dataRoot() / "Library/Preferences/com.folivo.scan.plist");
    defaults->setObjectForKey("1.0", "LaunchedWithVersion1.0");
    EXPECT_TRUE(fs::exists(defaults->filePath()));

    NSUserDefaults::resetStandardUserDefaults();
    auto reread = NSUserDefaults::standardUserDefaults();
    EXPECT_NE(reread, defaults);
    EXPECT_EQ(reread->stringForKey("LaunchedWithVersion1.0"), "1.0");
}

// Everything in `folder` but `except`, by name, with its content.
std::map<std::string, std::string> filesIn(const fs::path& folder, const std::string& except) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != except) files[entry.path().filename().string()] = readDefaultsFile(entry.path());
    return files;
}

// A kill during a write of the settings leaves its temporary file beside them; the next start
// settles it on what is there.
TEST(UserDefaultsEndedWrites, AreSettledOnWhatIsThere) {
    const auto plist = [](const Value::Dictionary& values) {
        return NSPropertyListSerialization::dataWithPropertyList(Value(values)).value_or("");
    };
    const std::string saved = plist({{"Key", "saved"}}), savedToo = plist({{"Key", "saved too"}});
    const std::string cutOff = saved.substr(0, saved.size() / 2);
    const std::string earlier = plist({{"Key", "earlier"}});
    const std::string arrayList = "<plist><array/></plist>";
    // Other processes' writes of test.plist, and what stands for one of this process's.
    const std::string ended = ".test.plist.0123456789abcdef-Ab12Cd.folivo-partial";
    const std::string endedToo = ".test.plist.0123456789abcdef-Cd34Ef.folivo-partial";
    const std::string ofAnotherFile = ".other.plist.0123456789abcdef-Ab12Cd.folivo-partial";
    const std::string own = "{own}";
    struct Case {
        const char* name;
        std::optional<std::string> settings;
        std::map<std::string, std::string> beside;
        std::optional<std::string> settingsAfter;
        std::map<std::string, std::string> besideAfter;
    };
    const Case cases[] = {
        {"the settings there", earlier, {{ended, saved}}, earlier, {}},
        {"missing, a whole property list", std::nullopt, {{ended, saved}}, saved, {}},
        {"missing, a cut-off one", std::nullopt, {{ended, cutOff}}, std::nullopt, {{"test.plist.kept", cutOff}}},
        {"missing, one without a dictionary", std::nullopt, {{ended, arrayList}}, std::nullopt, {{"test.plist.kept", arrayList}}},
        {"missing, an empty one, its kept name taken", std::nullopt, {{ended, ""}, {"test.plist.kept", "earlier"}},
         std::nullopt, {{"test.plist.kept", "earlier"}, {"test.plist.kept-2", ""}}},
        {"missing, two whole ones: which is later cannot be told", std::nullopt, {{ended, saved}, {endedToo, savedToo}},
         saved, {{"test.plist.kept", savedToo}}},
        {"this process's own", std::nullopt, {{own, saved}}, std::nullopt, {{own, saved}}},
        {"not of the settings", std::nullopt, {{ofAnotherFile, saved}, {"notes.txt", "notes"}, {"test.plist.corrupt", "x"}},
         std::nullopt, {{ofAnotherFile, saved}, {"notes.txt", "notes"}, {"test.plist.corrupt", "x"}}},
    };
    // The token of this process's own temporary files, from one made for the purpose.
    std::string madeOwn;
    const int fd = NSFileManager::createTemporaryFileBeside(fs::temp_directory_path() / "x", madeOwn);
    ASSERT_GE(fd, 0);
    ::close(fd);
    fs::remove(madeOwn);
    const std::string ownName = ".test.plist." + fs::path(madeOwn).filename().string().substr(3, 16) + "-Own123.folivo-partial";
    const auto named = [&](const std::string& name) { return name == own ? ownName : name; };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folivo::test::TempDir dir;
        const fs::path file = dir.path() / "test.plist";
        if (c.settings) writeDefaultsFile(file, *c.settings);
        for (const auto& [name, content] : c.beside) writeDefaultsFile(dir.path() / named(name), content);

        NSUserDefaults::settleEndedWrites(file);
        EXPECT_EQ(fs::exists(file) ? std::optional(readDefaultsFile(file)) : std::nullopt, c.settingsAfter);
        std::map<std::string, std::string> expected;
        for (const auto& [name, content] : c.besideAfter) expected[named(name)] = content;
        EXPECT_EQ(filesIn(dir.path(), "test.plist"), expected);
    }

    // A link of such a name is not followed, nor moved into the place.
    folivo::test::TempDir dir;
    writeDefaultsFile(dir.path() / "outside.plist", saved);
    fs::create_symlink(dir.path() / "outside.plist", dir.path() / ended);
    NSUserDefaults::settleEndedWrites(dir.path() / "test.plist");
    EXPECT_FALSE(fs::exists(dir.path() / "test.plist"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / ended));
    EXPECT_EQ(readDefaultsFile(dir.path() / "outside.plist"), saved);
}

}  // namespace
