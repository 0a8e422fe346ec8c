/*
 * Implements the Settings singleton by mapping each setting to a fixed key in the standard
 * user-defaults store. Every setter goes through setStringForKey, setBoolForKey or setDataForKey,
 * which write or remove the key and synchronize at once, so a later read sees the new value.
 * Getters read the raw value and apply a default per setting; page size, orientation and
 * enhancement pass through vocabularyValue, while previousFileFormat rejects unknown text. The
 * object holds no state of its own, and only debugID writes during a read, on its first call.
 */
#include "store/Settings.h"

#include <algorithm>
#include <initializer_list>
#include <random>

#include "Foundation/NSBundle.h"
#include "Foundation/NSUserDefaults.h"
#include "store/NSString+Helpers.h"

namespace {

// The names values are stored under; renaming one leaves whatever is already saved under the old
// name unread.
constexpr std::string_view kPdfPageSize = "PdfPageSize";
constexpr std::string_view kPdfPageOrientation = "PdfPageOrientation";
constexpr std::string_view kDefaultEnhancement = "DefaultEnhancement";
constexpr std::string_view kPreviousFileFormat = "PreviousFileFormat";
constexpr std::string_view kPreviousFileResolution = "PreviousFileResolution";
constexpr std::string_view kDefaultEmailTo = "DefaultEmailTo";
constexpr std::string_view kDefaultEmailCc = "DefaultEmailCc";
constexpr std::string_view kDefaultEmailBcc = "DefaultEmailBcc";
constexpr std::string_view kDefaultEmailSignature = "DefaultEmailSignature";
constexpr std::string_view kDocumentListSortOrder = "DocumentListSortOrder";
constexpr std::string_view kFlashMode = "FlashMode";
constexpr std::string_view kEncodedDocumentNameComponents = "EncodedDocumentNameComponents";
constexpr std::string_view kSmartDocumentNameEnabled = "SmartDocumentNameEnabled";
constexpr std::string_view kDebugID = "DebugID";

// Compared, after localization, with the stored signature in defaultEmailSignature; the first one
// also begins the current default.
constexpr std::string_view kSignatureIOS = "\n--\nSent with Folivo Scan for iOS.";
constexpr std::string_view kSignatureIPhone = "\n--\nSent with Folivo Scan for iPhone.";
constexpr std::string_view kDownloadLink = "https://folivo.app/scan";

// Looked up on each use, so every call reaches the store's shared instance.
std::shared_ptr<NSUserDefaults> defaults() { return NSUserDefaults::standardUserDefaults(); }

// The stored value, or the default when nothing is stored; a value equal to one of the vocabulary
// values comes back as that value, anything else as stored.
std::string vocabularyValue(std::string_view key, std::string_view fallback,
                            std::initializer_list<std::string_view> vocabulary) {
    // Example: with nothing stored under PdfPageSize the fallback PageSizeFit comes back; a stored
    // "PageSizeA4" finds its match; a stored "Custom" matches nothing and is returned unchanged.
    // Either way the characters equal the stored value, so callers must handle unknown values
    // themselves.
    const std::string value = defaults()->stringForKey(key).value_or(std::string(fallback));
    const auto match = std::find(vocabulary.begin(), vocabulary.end(), value);
    return match != vocabulary.end() ? std::string(*match) : value;
}

std::string currentDefaultSignature() {
    // The localized signature, a newline, then the download link.
    return NSLocalizedString(kSignatureIOS) + "\n" + std::string(kDownloadLink);
}

}  // namespace

// Built on the first call; the private constructor keeps this the only instance, and a
// function-local static is initialized once even under concurrent first calls.
Settings& Settings::sharedSettings() {
    static Settings instance;
    return instance;
}

// An empty optional removes the key, so the getter falls back to its default; setters taking a
// plain string always store and never remove.
void Settings::setStringForKey(const std::optional<std::string>& value, std::string_view key) {
    if (value)
        defaults()->setObjectForKey(Value(*value), key);
    else
        defaults()->removeObjectForKey(key);
    // Flushed after every write so the value is persisted at once.
    defaults()->synchronize();
}

std::optional<std::string> Settings::stringForKey(std::string_view key) const { return defaults()->stringForKey(key); }

void Settings::setBoolForKey(bool value, std::string_view key) {
    defaults()->setBoolForKey(value, key);
    defaults()->synchronize();
}

bool Settings::boolForKey(std::string_view key) const { return defaults()->boolForKey(key); }

void Settings::setDataForKey(const std::optional<NSData>& value, std::string_view key) {
    if (value)
        defaults()->setObjectForKey(Value(*value), key);
    else
        defaults()->removeObjectForKey(key);
    defaults()->synchronize();
}

std::optional<NSData> Settings::dataForKey(std::string_view key) const { return defaults()->dataForKey(key); }

std::string Settings::pdfPageSize() const {
    return vocabularyValue(kPdfPageSize, PageSizeFit,
                           {PageSizeA4, PageSizeLetter, PageSizeLegal, PageSizeFit, PageSizeBusinessCard});
}
void Settings::setPdfPageSize(const std::string& value) { setStringForKey(value, kPdfPageSize); }

std::string Settings::pdfPageOrientation() const {
    return vocabularyValue(kPdfPageOrientation, PageOrientationPortrait,
                           {PageOrientationPortrait, PageOrientationLandscape});
}
void Settings::setPdfPageOrientation(const std::string& value) { setStringForKey(value, kPdfPageOrientation); }

std::string Settings::defaultEnhancement() const {
    return vocabularyValue(kDefaultEnhancement, DefaultEnhacementAuto,
                           {DefaultEnhancementNone, DefaultEnhancementColor, DefaultEnhancementBlackAndWhite,
                            DefaultEnhacementAuto});
}
void Settings::setDefaultEnhancement(const std::string& value) { setStringForKey(value, kDefaultEnhancement); }

std::optional<std::string> Settings::previousFileFormat() const {
    // Unlike the vocabulary getters, nothing stored gives JPEG, but a stored value other than the
    // two formats gives no value at all.
    const std::string value = stringForKey(kPreviousFileFormat).value_or(std::string(PreviousFileFormatJPEG));
    if (value == PreviousFileFormatJPEG || value == PreviousFileFormatPDF) return value;
    return std::nullopt;
}
void Settings::setPreviousFileFormat(const std::string& value) { setStringForKey(value, kPreviousFileFormat); }

std::string Settings::previousFileResolution() const {
    return stringForKey(kPreviousFileResolution).value_or(std::string(PDFSizeActual));
}
void Settings::setPreviousFileResolution(const std::string& value) { setStringForKey(value, kPreviousFileResolution); }

std::string Settings::defaultEmailTo() const { return stringForKey(kDefaultEmailTo).value_or(""); }
void Settings::setDefaultEmailTo(const std::string& value) { setStringForKey(value, kDefaultEmailTo); }
std::string Settings::defaultEmailCc() const { return stringForKey(kDefaultEmailCc).value_or(""); }
void Settings::setDefaultEmailCc(const std::string& value) { setStringForKey(value, kDefaultEmailCc); }
std::string Settings::defaultEmailBcc() const { return stringForKey(kDefaultEmailBcc).value_or(""); }
void Settings::setDefaultEmailBcc(const std::string& value) { setStringForKey(value, kDefaultEmailBcc); }

std::string Settings::defaultEmailSignature() const {
    // A missing signature, or one equal to either localized signature text, becomes the current
    // default, so an unedited signature gains the link line; any other text is returned as the
    // user wrote it.
    const auto stored = stringForKey(kDefaultEmailSignature);
    if (!stored || *stored == NSLocalizedString(kSignatureIOS) || *stored == NSLocalizedString(kSignatureIPhone))
        return currentDefaultSignature();
    return *stored;
}
void Settings::setDefaultEmailSignature(const std::string& value) { setStringForKey(value, kDefaultEmailSignature); }

std::optional<std::string> Settings::documentListSortOrder() const { return stringForKey(kDocumentListSortOrder); }
// Takes an optional, unlike the other string setters, so the sort order can be cleared.
void Settings::setDocumentListSortOrder(const std::optional<std::string>& value) {
    setStringForKey(value, kDocumentListSortOrder);
}

std::string Settings::flashMode() const { return stringForKey(kFlashMode).value_or(std::string(kFlashStatusAuto)); }
void Settings::setFlashMode(const std::string& value) { setStringForKey(value, kFlashMode); }

std::optional<NSData> Settings::encodedDocumentNameComponents() const {
    return dataForKey(kEncodedDocumentNameComponents);
}
void Settings::setEncodedDocumentNameComponents(const std::optional<NSData>& value) {
    setDataForKey(value, kEncodedDocumentNameComponents);
}

bool Settings::smartDocumentNameEnabled() const { return boolForKey(kSmartDocumentNameEnabled); }
void Settings::setSmartDocumentNameEnabled(bool value) { setBoolForKey(value, kSmartDocumentNameEnabled); }

std::string Settings::debugID() {
    if (auto stored = stringForKey(kDebugID)) return *stored;
    // On the first call only: the last eight characters of the hash of a fresh UUID.
    std::string id = NSStringHelpers::sha1(NSStringHelpers::UUIDString());
    id = id.substr(id.size() - 8);
    std::random_device device;
    std::bernoulli_distribution upper(0.5);
    // Each character is raised to upper case with even odds; toupper leaves digits as they are.
    for (char& c : id) {
        if (upper(device)) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Stored before returning, so every later call takes the early return with the same text.
    setStringForKey(id, kDebugID);
    return id;
}
