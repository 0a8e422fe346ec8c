/*
 * A document picker built on the file chooser. In a non-export mode it keeps the chooser's own
 * listing, naming and resolving, limited to the extensions its type identifiers map to. In export
 * and move modes it offers the pictures folder and its visible subfolders, and resolves a typed
 * folder name or path. didPickFile copies the file as the mode needs, then closes and hands the
 * delegate the resulting URL once the close completes.
 */
#include "UIKit/UIDocumentPickerViewController.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <set>

#include "Foundation/NSPathUtilities.h"
#include "Foundation/SafeFile.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIHandOffProgram.h"

namespace fs = std::filesystem;

namespace {

// Unknown identifiers add nothing and the set drops repeats, so {"public.image", "public.png"}
// gives jpeg, jpg, png, tif and tiff, with png only once.
std::set<std::string> documentPickerExtensions(const std::vector<std::string>& types) {
    static const std::map<std::string, std::vector<std::string>> kExtensions = {
        {"public.jpeg", {"jpg", "jpeg"}},
        {"public.png", {"png"}},
        {"public.tiff", {"tif", "tiff"}},
        {"public.image", {"jpg", "jpeg", "png", "tif", "tiff"}},
    };
    std::set<std::string> extensions;
    for (const auto& type : types) {
        if (auto found = kExtensions.find(type); found != kExtensions.end()) extensions.insert(found->second.begin(), found->second.end());
    }
    return extensions;
}

bool isExportMode(UIDocumentPickerMode mode) {
    return mode == UIDocumentPickerMode::ExportToService || mode == UIDocumentPickerMode::MoveToService;
}

// "~/x" is the user's x, as a person at the console writes it.
fs::path documentPickerExpandHome(const std::string& text) {
    const char* home = std::getenv("HOME");
    // Only "~" or a "~/" prefix is expanded, and only when HOME is set and not empty. "~/pics"
    // becomes HOME/pics, "~" becomes HOME with a trailing separator, and "~other/x" stays as
    // written.
    if (home && *home && (text == "~" || text.rfind("~/", 0) == 0)) return fs::path(home) / text.substr(std::min<size_t>(2, text.size()));
    return text;
}

}  // namespace

UIDocumentPickerViewController::UIDocumentPickerViewController(std::vector<std::string> types, UIDocumentPickerMode mode,
                                                               std::optional<NSURL> url, std::string title)
    : UIFileChooserController(documentPickerExtensions(types), std::move(title)), types_(std::move(types)), mode_(mode), url_(std::move(url)) {}

std::shared_ptr<UIDocumentPickerViewController> UIDocumentPickerViewController::initWithURLInMode(const NSURL& url, UIDocumentPickerMode mode) {
    // An export names its sheet after the file, as in "Save report.pdf", and passes no types.
    auto picker = std::make_shared<UIDocumentPickerViewController>(std::vector<std::string>{}, mode, url,
                                                                   "Save " + url.filePath().filename().string());
    picker->setUpList();
    return picker;
}

std::vector<fs::path> UIDocumentPickerViewController::availableFiles() const {
    if (!isExportMode(mode_)) return UIFileChooserController::availableFiles();
    // The places offered: the pictures folder and the folders in it.
    std::vector<fs::path> folders;
    const auto top = UIPicturesFolder::folder();
    std::error_code ec;
    // symlink_status is not followed, so a pictures folder that is a symlink, or one whose status
    // cannot be read, gives an empty list.
    if (!fs::is_directory(fs::symlink_status(top, ec))) return folders;
    for (fs::directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) {
        // Symlinked folders and names starting with a dot are left out; an iteration error ends
        // the loop with what was found so far.
        if (it->is_directory(ec) && !it->is_symlink(ec) && it->path().filename().string().rfind('.', 0) != 0) folders.push_back(it->path());
    }
    std::sort(folders.begin(), folders.end());
    // The sorted subfolders follow the pictures folder itself, which is always first.
    folders.insert(folders.begin(), top);
    return folders;
}

std::string UIDocumentPickerViewController::displayNameForFile(const fs::path& file) const {
    if (!isExportMode(mode_)) return UIFileChooserController::displayNameForFile(file);
    const auto top = UIPicturesFolder::folder();
    // With the pictures folder at /home/u/Pictures, it shows as "Pictures/" and
    // /home/u/Pictures/Trips shows as "Pictures/Trips/".
    return file == top ? top.filename().string() + "/" : top.filename().string() + "/" + file.filename().string() + "/";
}

std::optional<fs::path> UIDocumentPickerViewController::resolve(const std::string& nameOrPath, std::string* error) const {
    if (!isExportMode(mode_)) return UIFileChooserController::resolve(nameOrPath, error);
    auto fail = [error](std::string why) -> std::optional<fs::path> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    if (nameOrPath.empty()) return fail("no folder named");
    fs::path folder = documentPickerExpandHome(nameOrPath);
    // A bare name is one of the folders offered: the pictures folder itself or one in it.
    if (!folder.has_parent_path()) {
        const auto top = UIPicturesFolder::folder();
        std::error_code ec;
        folder = (fs::exists(top / folder, ec) || folder != top.filename()) ? top / folder : top;
    }
    std::error_code ec;
    // status follows symlinks, so a link to a folder is accepted; when status fails, its result
    // reads as missing.
    const auto status = fs::status(folder, ec);
    if (!fs::exists(status)) return fail("no such folder: " + folder.string());
    if (!fs::is_directory(status)) return fail("not a folder: " + folder.string());
    // Creating a file in a folder needs both write and search permission on it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return fail("cannot write into " + folder.string() + ": " + std::strerror(errno));
    return folder;
}

std::shared_ptr<UIDocumentPickerViewController> UIDocumentPickerViewController::initWithDocumentTypesInMode(
    std::vector<std::string> types, UIDocumentPickerMode mode) {
    auto picker = std::make_shared<UIDocumentPickerViewController>(std::move(types), mode);
    picker->setUpList();
    return picker;
}

std::filesystem::path UIDocumentPickerViewController::importFolder() { return NSTemporaryDirectory() / "Inbox"; }

bool UIDocumentPickerViewController::didPickFile(const std::filesystem::path& file, std::string* error) {
    NSURL url = NSURL::fileURLWithPath(file);
    if (isExportMode(mode_)) {
        if (!url_) {
            if (error) *error = "nothing to export";
            return false;
        }
        // The source file is copied into the chosen folder, and the delegate gets the copy's URL,
        // not the folder's.
        auto copy = UIHandOffProgram::copyInto(url_->filePath(), file, error);
        if (!copy) return false;
        std::cout << "File copied to " << copy->string() << std::endl;
        url = NSURL::fileURLWithPath(*copy);
    }
    // An import works on a copy of its own: the user's file is never touched.
    if (mode_ == UIDocumentPickerMode::Import) {
        auto copy = UIApplication::copyFileIntoFolder(file, importFolder(), error);
        if (!copy) return false;
        url = NSURL::fileURLWithPath(*copy);
    }
    // Any other mode arrives here with the picked file's own URL unchanged.
    auto self = std::static_pointer_cast<UIDocumentPickerViewController>(shared_from_this());
    // The delegate hears of the pick only in the close completion, and self keeps the picker alive
    // until then.
    closeAnimated(true, [self, url] {
        if (auto delegate = self->delegate()) delegate->documentPickerDidPickDocumentAtURL(*self, url);
    });
    return true;
}

void UIDocumentPickerViewController::didCancel() {
    auto self = std::static_pointer_cast<UIDocumentPickerViewController>(shared_from_this());
    // A cancel is likewise reported only after the close finishes.
    closeAnimated(true, [self] {
        if (auto delegate = self->delegate()) delegate->documentPickerWasCancelled(*self);
    });
}
