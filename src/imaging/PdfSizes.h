#pragma once
// The export resolutions: plain strings kept in settings and compared by their characters.

#include <string_view>

inline constexpr std::string_view PDFSizeActual = "PDFSizeActual";
inline constexpr std::string_view PDFSizeLarge = "PDFSizeLarge";
inline constexpr std::string_view PDFSizeMedium = "PDFSizeMedium";
inline constexpr std::string_view PDFSizeSmall = "PDFSizeSmall";
