#pragma once
// The user's stored choices, read from and written straight through to the user-defaults store.
// Getters give defaults when nothing is stored and hand back the fixed vocabulary values for stored
// values that equal one of them; values are compared by their characters.

#include <optional>
#include <string>
#include <string_view>

#include "Foundation/NSData.h"
#include "imaging/PdfSizes.h"

inline constexpr std::string_view PageSizeLetter = "PageSizeLetter";
inline constexpr std::string_view PageSizeA4 = "PageSizeA4";
inline constexpr std::string_view PageSizeLegal = "PageSizeLegal";
inline constexpr std::string_view PageSizeBusinessCard = "PageSizeBusinessCard";
inline constexpr std::string_view PageSizeFit = "PageSizeFit";
inline constexpr std::string_view PageOrientationPortrait = "PageOrientationPortrait";
inline constexpr std::string_view PageOrientationLandscape = "PageOrientationLandscape";

inline constexpr std::string_view DefaultEnhancementNone = "DefaultEnhancementNone";
inline constexpr std::string_view DefaultEnhancementColor = "DefaultEnhancementColor";
inline constexpr std::string_view DefaultEnhancementBlackAndWhite = "DefaultEnhancementBlackAndWhite";
// The stored text of the automatic choice is misspelt; stored settings rely on it, so it stays.
inline constexpr std::string_view DefaultEnhacementAuto = "DefaultEnhacementAuto";

inline constexpr std::string_view PreviousFileFormatJPEG = "PreviousFileFormatJPEG";
inline constexpr std::string_view PreviousFileFormatPDF = "PreviousFileFormatPDF";

// PDFSizeActual, PDFSizeLarge, PDFSizeMedium, PDFSizeSmall: imaging/PdfSizes.h.

inline constexpr std::string_view kFlashStatusAuto = "kFlashStatusAuto";
inline constexpr std::string_view kFlashStatusOn = "kFlashStatusOn";
inline constexpr std::string_view kFlashStatusOff = "kFlashStatusOff";

class Settings {
public:
    static Settings& sharedSettings();

    void setStringForKey(const std::optional<std::string>& value, std::string_view key);
    std::optional<std::string> stringForKey(std::string_view key) const;
    void setBoolForKey(bool value, std::string_view key);
    bool boolForKey(std::string_view key) const;
    // No value removes the key.
    void setDataForKey(const std::optional<NSData>& value, std::string_view key);
    std::optional<NSData> dataForKey(std::string_view key) const;

    std::string pdfPageSize() const;
    void setPdfPageSize(const std::string& value);
    std::string pdfPageOrientation() const;
    void setPdfPageOrientation(const std::string& value);
    std::string defaultEnhancement() const;
    void setDefaultEnhancement(const std::string& value);
    std::optional<std::string> previousFileFormat() const;
    void setPreviousFileFormat(const std::string& value);
    std::string previousFileResolution() const;
    void setPreviousFileResolution(const std::string& value);
    std::string defaultEmailTo() const;
    void setDefaultEmailTo(const std::string& value);
    std::string defaultEmailCc() const;
    void setDefaultEmailCc(const std::string& value);
    std::string defaultEmailBcc() const;
    void setDefaultEmailBcc(const std::string& value);
    std::string defaultEmailSignature() const;
    void setDefaultEmailSignature(const std::string& value);
    std::optional<std::string> documentListSortOrder() const;
    void setDocumentListSortOrder(const std::optional<std::string>& value);
    std::string flashMode() const;
    void setFlashMode(const std::string& value);
    std::optional<NSData> encodedDocumentNameComponents() const;
    void setEncodedDocumentNameComponents(const std::optional<NSData>& value);
    bool smartDocumentNameEnabled() const;
    void setSmartDocumentNameEnabled(bool value);
    // A short identifier made on first read and kept: the crash-report user and the help screens.
    std::string debugID();

private:
    Settings() = default;
};
