#pragma once
// The limits of a PDF import: settings in the user-defaults store, so that a deployment (or a test)
// sets them otherwise. A value that is missing, not a number or not positive counts as the default.

#include <cstdint>
#include <string_view>

// Processor time a page may take to draw, in seconds (default 20).
inline constexpr std::string_view kPdfImportPageTimeLimitSetting = "PdfImportPageTimeLimit";
// Memory the drawing of a page may take, in megabytes (default 1024).
inline constexpr std::string_view kPdfImportPageMemoryLimitSetting = "PdfImportPageMemoryLimit";
// The most pages a PDF may have to be imported (default 2,000).
inline constexpr std::string_view kPdfImportMaximumPagesSetting = "PdfImportMaximumPages";
// Pages drawn at once, each by a process of its own (default: the processor count, at most 4).
inline constexpr std::string_view kPdfImportRenderProcessesSetting = "PdfImportRenderProcesses";

namespace ImportSettings {

double pageTimeLimitSeconds();
std::uint64_t pageMemoryLimitBytes();
long maximumPages();
int renderProcesses();

}  // namespace ImportSettings
