/*
 * Implements the shared chooser: a navigation controller whose one root is a table of the pictures
 * folder's matching files, with a Cancel button. Tapping a row and typing a pick both go through
 * pickFile, which resolves a name or path, checks that it exists, is a regular file, has a taken
 * extension and is within the size limit, then hands it to the subclass's didPickFile; Cancel goes
 * to didCancel. The pictures folder is a mutex-guarded override, else FOLIVO_PICTURES, else
 * HOME/Pictures. A process-wide list of weak references, updated as choosers appear and disappear,
 * lets front() find the one shown last.
 */
#include "UIKit/UIFileChooserController.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

#include "UIKit/NSIndexPath.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UIPopoverController.h"
#include "UIKit/UITableView.h"
#include "UIKit/UITableViewCell.h"

namespace fs = std::filesystem;

namespace {

// Guards the override; folder, setFolder and reset each take it before touching the value.
std::mutex& picturesFolderMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<fs::path>& picturesFolderOverride() {
    static std::optional<fs::path> folder;
    return folder;
}

// Choosers in the order they last appeared. The entries are weak, so a chooser freed without
// disappearing leaves only an expired entry, which the next sweep drops.
std::vector<std::weak_ptr<UIFileChooserController>>& choosersOnScreen() {
    static std::vector<std::weak_ptr<UIFileChooserController>> list;
    return list;
}

// Lowercases byte by byte; passing each byte as unsigned char keeps tolower's argument in its
// defined range for bytes above 127.
std::string chooserLowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The rows of a chooser: one a file; selecting a row picks its file.
class UIFileChooserListController : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
public:
    // Holds the chooser weakly: setUpList hands this list to the chooser, so a strong reference
    // back would keep both alive.
    explicit UIFileChooserListController(std::weak_ptr<UIFileChooserController> chooser) : chooser_(std::move(chooser)) {}

    void loadView() override {
        auto table = std::make_shared<UITableView>(CGRectMake(0, 0, 320, 480));
        // The table's data source and delegate are both this controller; shared_from_this works
        // here because the list is made with make_shared before its view is loaded.
        table->setDataSource(std::static_pointer_cast<UIFileChooserListController>(shared_from_this()));
        table->setDelegate(std::static_pointer_cast<UIFileChooserListController>(shared_from_this()));
        table_ = table;
        setView(table);
    }
    void viewWillAppear(bool animated) override {
        UIViewController::viewWillAppear(animated);
        auto chooser = chooser_.lock();
        // The files are listed afresh each time the list is about to show, so files added to the
        // folder since the last showing appear. With the chooser gone the list is empty.
        files_ = chooser ? chooser->availableFiles() : std::vector<fs::path>{};
        if (auto table = table_.lock()) table->reloadData();
    }
    long tableViewNumberOfRowsInSection(UITableView&, long) override { return static_cast<long>(files_.size()); }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override {
        auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "file");
        auto chooser = chooser_.lock();
        // at() throws rather than reading past the end if the table asks for a row beyond files_.
        const auto& file = files_.at(static_cast<std::size_t>(indexPath.row()));
        cell->textLabel()->setText(chooser ? chooser->displayNameForFile(file) : file.filename().string());
        return cell;
    }
    void tableViewDidSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override {
        table.deselectRowAtIndexPathAnimated(indexPath, true);
        auto chooser = chooser_.lock();
        // The bound check covers a selection that arrives after the list changed. The full path is
        // passed, so resolve takes it as a path and not as a bare name.
        if (chooser && indexPath.row() < static_cast<long>(files_.size()))
            chooser->pickFile(files_[static_cast<std::size_t>(indexPath.row())].string());
    }

private:
    std::weak_ptr<UIFileChooserController> chooser_;
    std::weak_ptr<UITableView> table_;
    std::vector<fs::path> files_;
};

}  // namespace

namespace UIPicturesFolder {

// With HOME unset or empty and no other setting, the result is /Pictures. An empty FOLIVO_PICTURES
// counts as unset.
fs::path folder() {
    std::lock_guard lock(picturesFolderMutex());
    if (picturesFolderOverride()) return *picturesFolderOverride();
    if (const char* set = std::getenv("FOLIVO_PICTURES"); set && *set) return set;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/") / "Pictures";
}

void setFolder(fs::path folder) {
    std::lock_guard lock(picturesFolderMutex());
    picturesFolderOverride() = std::move(folder);
}

void reset() {
    std::lock_guard lock(picturesFolderMutex());
    picturesFolderOverride().reset();
}

// Any error while checking counts as not available instead of throwing.
bool isAvailable() {
    std::error_code ec;
    return fs::is_directory(folder(), ec);
}

}  // namespace UIPicturesFolder

UIFileChooserController::UIFileChooserController(std::set<std::string> extensions, std::string title)
    : extensions_(std::move(extensions)), title_(std::move(title)) {}

void UIFileChooserController::setUpList() {
    auto list = std::make_shared<UIFileChooserListController>(
        std::static_pointer_cast<UIFileChooserController>(shared_from_this()));
    list->setTitle(title_);
    // The Cancel action captures a weak reference, so the button does not keep the chooser alive;
    // once the chooser is gone a tap does nothing.
    std::weak_ptr<UIFileChooserController> weakSelf = std::static_pointer_cast<UIFileChooserController>(shared_from_this());
    list->navigationItem()->setRightBarButtonItem(UIBarButtonItem::initWithBarButtonSystemItemTargetAction(
        UIBarButtonSystemItem::Cancel, [weakSelf](UIBarButtonItem&) {
            if (auto self = weakSelf.lock()) self->cancel();
        }));
    setViewControllers({list});
}

// Compares the lowercased extension without its dot: photo.JPG gives .jpg and matches jpg. A name
// with no extension has an empty one and a trailing dot gives ".", size 1; both are refused.
bool UIFileChooserController::takesExtension(const fs::path& file) const {
    const auto extension = chooserLowerCase(file.extension().string());
    return extension.size() > 1 && extensions_.count(extension.substr(1));
}

std::vector<fs::path> UIFileChooserController::availableFiles() const {
    std::vector<fs::path> files;
    std::error_code ec;
    // A missing or unreadable folder, or an error partway, ends the loop and returns what was
    // gathered so far; an absent folder gives an empty list.
    for (fs::directory_iterator it(UIPicturesFolder::folder(), ec), end; !ec && it != end; it.increment(ec)) {
        // A link may lead anywhere, and reading a pipe or device would hang: regular files only.
        if (it->is_regular_file(ec) && !it->is_symlink(ec) && takesExtension(it->path())) files.push_back(it->path());
    }
    // Every path shares the same folder, so sorting by path sorts by file name.
    std::sort(files.begin(), files.end());
    return files;
}

std::optional<fs::path> UIFileChooserController::resolve(const std::string& nameOrPath, std::string* error) const {
    auto fail = [error](std::string why) -> std::optional<fs::path> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    if (nameOrPath.empty()) return fail("no file named");
    fs::path file(nameOrPath);
    // A bare name is one of the listed files; anything with a folder in it is a path.
    if (!file.has_parent_path()) file = UIPicturesFolder::folder() / file;
    std::error_code ec;
    // status follows links, so a link named directly is judged by its target, unlike the listing,
    // which leaves links out. A failed status reads as not existing.
    const auto status = fs::status(file, ec);
    if (!fs::exists(status)) return fail("no such file: " + file.string());
    if (!fs::is_regular_file(status)) return fail("not a regular file: " + file.string());
    if (!takesExtension(file)) return fail("not a kind of file this picker takes: " + file.string());
    // The same bound as for a file handed to the app, checked before anything of it is read.
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec) return fail("cannot read " + file.string() + ": " + ec.message());
    const std::uint64_t limit = UIApplication::inboxSizeLimit();
    // With a limit of 1000 bytes, a 1001-byte file fails here and the message carries both
    // numbers.
    if (size > limit)
        return fail("too large to take: " + file.string() + " has " + std::to_string(size) + " bytes, more than the limit of " +
                    std::to_string(limit));
    return file;
}

bool UIFileChooserController::pickFile(const std::string& nameOrPath, std::string* error) {
    // Keeps the chooser alive for the whole call, since didPickFile may close it. didPickFile is
    // called only when resolve found a file; otherwise error holds resolve's reason.
    auto keep = shared_from_this();
    const auto file = resolve(nameOrPath, error);
    return file && didPickFile(*file, error);
}

void UIFileChooserController::cancel() {
    // Keeps the chooser alive while didCancel runs, for the same reason as in pickFile.
    auto keep = shared_from_this();
    didCancel();
}

void UIFileChooserController::closeAnimated(bool animated, std::function<void()> completion) {
    auto self = std::static_pointer_cast<UIFileChooserController>(shared_from_this());
    // A chooser presented modally and still the presented one is dismissed by its presenter, which
    // gets the completion. Otherwise the first visible popover holding it is dismissed, if any. In
    // both of the latter cases the completion runs at once.
    if (auto presenting = presentingViewController(); presenting && presenting->presentedViewController() == self) {
        presenting->dismissViewControllerAnimatedCompletion(animated, std::move(completion));
        return;
    }
    for (const auto& popover : UIPopoverController::visiblePopovers()) {
        if (popover->contentViewController() != self) continue;
        popover->dismissPopoverAnimated(animated);
        break;
    }
    if (completion) completion();
}

std::shared_ptr<UIFileChooserController> UIFileChooserController::front() {
    auto& list = choosersOnScreen();
    // Expired entries go first, so the last entry left is one that lock() can turn into a chooser.
    std::erase_if(list, [](const auto& chooser) { return chooser.expired(); });
    return list.empty() ? nullptr : list.back().lock();
}

void UIFileChooserController::viewWillAppear(bool animated) {
    UINavigationController::viewWillAppear(animated);
    auto& list = choosersOnScreen();
    auto self = std::static_pointer_cast<UIFileChooserController>(shared_from_this());
    // Any earlier entry for this chooser is removed before appending, so a chooser that appears
    // again moves to the end without a duplicate.
    std::erase_if(list, [&](const auto& chooser) { return chooser.expired() || chooser.lock() == self; });
    list.push_back(self);
}

void UIFileChooserController::viewDidDisappear(bool animated) {
    UINavigationController::viewDidDisappear(animated);
    auto self = shared_from_this();
    // Removing this chooser lets front() fall back to the one that appeared before it, if that one
    // is still listed.
    std::erase_if(choosersOnScreen(), [&](const auto& chooser) { return chooser.expired() || chooser.lock() == self; });
}
