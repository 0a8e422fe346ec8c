#pragma once
// Writes small PDF files by hand, in plain PDF syntax with a correct cross-reference table, so that
// the import tests know exactly what each page holds.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace folivo::test {

struct PDFPageSpec {
    PDFPageSpec(double width = 200, double height = 100, int rotate = 0, bool markTopLeft = true, std::string content = {})
        : width(width), height(height), rotate(rotate), markTopLeft(markTopLeft), content(std::move(content)) {}

    double width;   // media box, points
    double height;
    int rotate;     // /Rotate, when not 0
    // A black square of a quarter of the shorter side in the page's own top-left corner (as the
    // page is drawn before any /Rotate): shows which way a page came out.
    bool markTopLeft;
    // Further page content (PDF operators); the font /F1 is Helvetica.
    std::string content;
};

class MinimalPDF {
public:
    // UTF-16BE text for the information dictionary's "Title" (a hex string with a byte-order mark).
    static std::string utf16Title(const std::u16string& text) {
        std::string hex = "<FEFF";
        char digits[5];
        for (char16_t c : text) {
            std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(c));
            hex += digits;
        }
        return hex + ">";
    }

    // `title` is a PDF string as written in the file ("(Letter)" or utf16Title(...)); none: no Info.
    static std::string build(const std::vector<PDFPageSpec>& pages, const std::optional<std::string>& title = std::nullopt) {
        std::vector<std::string> objects;
        std::string kids;
        const int firstPage = 3;
        for (std::size_t i = 0; i < pages.size(); ++i) kids += std::to_string(firstPage + 2 * i) + " 0 R ";
        objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
        objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const auto& page = pages[i];
            std::string dictionary = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(page.width) + " " +
                                     number(page.height) + "] /Contents " + std::to_string(firstPage + 2 * i + 1) + " 0 R";
            if (page.rotate != 0) dictionary += " /Rotate " + std::to_string(page.rotate);
            if (!page.content.empty())
                dictionary += " /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
            objects.push_back(dictionary + " >>");
            std::string content;
            if (page.markTopLeft) {
                const double side = std::min(page.width, page.height) / 4;
                content = "0 0 0 rg 0 " + number(page.height - side) + " " + number(side) + " " + number(side) + " re f\n";
            }
            content += page.content;
            objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
        }
        std::optional<std::size_t> info;
        if (title) {
            objects.push_back("<< /Title " + *title + " >>");
            info = objects.size();
        }

        return fromObjects(objects, info);
    }

    // A file of the given objects (numbered from 1, the first the catalog) with its cross-reference
    // table; `info` the number of the information dictionary, if any.
    static std::string fromObjects(const std::vector<std::string>& objects, std::optional<std::size_t> info = std::nullopt) {
        std::string file = "%PDF-1.4\n";
        std::vector<std::size_t> offsets;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            offsets.push_back(file.size());
            file += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
        }
        const std::size_t xref = file.size();
        file += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
        char entry[21];
        for (std::size_t offset : offsets) {
            std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
            file += entry;
        }
        file += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R";
        if (info) file += " /Info " + std::to_string(*info) + " 0 R";
        file += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return file;
    }

    static void write(const std::filesystem::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

private:
    static std::string number(double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", value);
        return text;
    }
};

}  // namespace folivo::test
