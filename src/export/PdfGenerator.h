#pragma once
// The page sizes and orientations a PDF page can take, in the order the pickers list them, and
// their display names. The PDF writing itself joins this class with the rest of the export files.

#include <string>
#include <vector>

class PdfGenerator {
public:
    static std::vector<std::string> pageDimensions();
    // The localized name; empty for a value that is none of pageDimensions.
    static std::string nameForPageDimension(const std::string& pageDimension);
    static std::vector<std::string> pageOrientations();
    // The localized name; empty for a value that is none of pageOrientations.
    static std::string nameForPageOrientation(const std::string& pageOrientation);
};
