/*
 * Checks the settings wrapper over the user defaults. It covers the value each key gives when
 * nothing is stored, how raw stored strings read back, that values persist through a reset of the
 * defaults, the replacement of old default e-mail signatures, and the debug ID that is made once.
 */
#include <cctype>

#include <gtest/gtest.h>

#include "Foundation/NSBundle.h"
#include "Foundation/NSUserDefaults.h"
#include "store/Settings.h"
#include "support/DataRoot.h"

namespace {

class SettingsTest : public folivo::test::DataRootTest {
protected:
    Settings& settings = Settings::sharedSettings();
    // Writes a string straight into the defaults, past the Settings setters, so the tests check
    // how raw stored values are read.
    void store(std::string_view key, const std::string& value) {
        NSUserDefaults::standardUserDefaults()->setObjectForKey(Value(value), key);
    }
};

TEST_F(SettingsTest, EmptyStoreGivesTheDefaults) {
    EXPECT_EQ(settings.pdfPageSize(), "PageSizeFit");
    EXPECT_EQ(settings.pdfPageOrientation(), "PageOrientationPortrait");
    EXPECT_EQ(settings.defaultEnhancement(), "DefaultEnhacementAuto");
    EXPECT_EQ(settings.previousFileFormat(), "PreviousFileFormatJPEG");
    EXPECT_EQ(settings.previousFileResolution(), "PDFSizeActual");
    EXPECT_EQ(settings.flashMode(), "kFlashStatusAuto");
    EXPECT_EQ(settings.defaultEmailTo(), "");
    EXPECT_EQ(settings.defaultEmailCc(), "");
    EXPECT_EQ(settings.defaultEmailBcc(), "");
    EXPECT_EQ(settings.documentListSortOrder(), std::nullopt);
    EXPECT_FALSE(settings.smartDocumentNameEnabled());
    EXPECT_EQ(settings.encodedDocumentNameComponents(), std::nullopt);
}

TEST_F(SettingsTest, StoredValuesReadBackByTheirCharacters) {
    struct Case {
        std::string_view key;
        std::string stored;
        std::optional<std::string> expected;
        std::function<std::optional<std::string>()> read;
    };
    // The cases run in order against one store, each overwriting the key it sets. Most keys return
    // whatever string is stored, even ones like "Tabloid" and "Sepia", while
    // "PreviousFileFormatTIFF" reads back as nullopt.
    const std::vector<Case> cases = {
        {"PdfPageSize", "PageSizeLegal", "PageSizeLegal", [&] { return settings.pdfPageSize(); }},
        {"PdfPageSize", "PageSizeBusinessCard", "PageSizeBusinessCard", [&] { return settings.pdfPageSize(); }},
        {"PdfPageSize", "Tabloid", "Tabloid", [&] { return settings.pdfPageSize(); }},
        {"PdfPageOrientation", "PageOrientationLandscape", "PageOrientationLandscape",
         [&] { return settings.pdfPageOrientation(); }},
        {"DefaultEnhancement", "DefaultEnhancementColor", "DefaultEnhancementColor",
         [&] { return settings.defaultEnhancement(); }},
        {"DefaultEnhancement", "Sepia", "Sepia", [&] { return settings.defaultEnhancement(); }},
        {"PreviousFileFormat", "PreviousFileFormatPDF", "PreviousFileFormatPDF",
         [&] { return settings.previousFileFormat(); }},
        {"PreviousFileFormat", "PreviousFileFormatTIFF", std::nullopt, [&] { return settings.previousFileFormat(); }},
        {"PreviousFileResolution", "PDFSizeSmall", "PDFSizeSmall", [&] { return settings.previousFileResolution(); }},
        {"FlashMode", "kFlashStatusOff", "kFlashStatusOff", [&] { return settings.flashMode(); }},
        {"DocumentListSortOrder", "kSortNameDesc", "kSortNameDesc", [&] { return settings.documentListSortOrder(); }},
    };
    for (const auto& c : cases) {
        store(c.key, c.stored);
        EXPECT_EQ(c.read(), c.expected) << c.key << " = " << c.stored;
    }
}

TEST_F(SettingsTest, ValuesSurviveARestart) {
    settings.setPdfPageSize("PageSizeA4");
    settings.setSmartDocumentNameEnabled(true);
    settings.setEncodedDocumentNameComponents(NSData{1, 2, 3});
    // Resetting the defaults stands for a restart, so the values must come back from what was
    // persisted. Storing nullopt afterwards removes the key rather than keeping an empty value.
    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(settings.pdfPageSize(), "PageSizeA4");
    EXPECT_TRUE(settings.smartDocumentNameEnabled());
    EXPECT_EQ(settings.encodedDocumentNameComponents(), (NSData{1, 2, 3}));
    settings.setEncodedDocumentNameComponents(std::nullopt);
    EXPECT_FALSE(NSUserDefaults::standardUserDefaults()->objectForKey("EncodedDocumentNameComponents"));
}

TEST_F(SettingsTest, OldDefaultSignaturesBecomeTheCurrentOne) {
    const std::string current = settings.defaultEmailSignature();
    // The current signature begins with the localized older text and is longer than it. Either old
    // text, once stored, reads back as the current one, while any other text, the empty one
    // included, is kept as written.
    EXPECT_EQ(current.rfind(NSLocalizedString("\n--\nSent with Folivo Scan for iOS."), 0), 0u);
    EXPECT_GT(current.size(), NSLocalizedString("\n--\nSent with Folivo Scan for iOS.").size());
    for (const std::string old : {"\n--\nSent with Folivo Scan for iOS.", "\n--\nSent with Folivo Scan for iPhone."}) {
        settings.setDefaultEmailSignature(NSLocalizedString(old));
        EXPECT_EQ(settings.defaultEmailSignature(), current);
    }
    for (const std::string mine : {"", "Regards, Ann"}) {
        settings.setDefaultEmailSignature(mine);
        EXPECT_EQ(settings.defaultEmailSignature(), mine);
    }
}

TEST_F(SettingsTest, DebugIDIsMadeOnceAsEightMixedCaseHexDigits) {
    const std::string id = settings.debugID();
    ASSERT_EQ(id.size(), 8u);
    // Only hex digits are checked, so any mix of letter case passes. The same ID comes back after
    // a reset of the defaults, so it persists once made.
    for (char c : id) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c))) << id;
    EXPECT_EQ(settings.debugID(), id);
    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(settings.debugID(), id);
}

}  // namespace
