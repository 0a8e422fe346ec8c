#pragma once
// What the system's pickers (the photo library, the document picker) are on Linux: a list of the
// image files in one folder, the pictures folder. A person picks a file by its row, by name (the
// console's "pick FILE": a name in the folder or a path) or cancels; tests do the same through
// pickFile and cancel.
//
// The pictures folder is a setting: FOLIVO_PICTURES when set, else ~/Pictures; setFolder overrides
// both (tests, the console).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "UIKit/UINavigationController.h"

namespace UIPicturesFolder {

std::filesystem::path folder();
void setFolder(std::filesystem::path folder);
// Back to the environment's (or the default) folder.
void reset();
// Whether the folder is there to be listed.
bool isAvailable();

}  // namespace UIPicturesFolder

class UIFileChooserController : public UINavigationController {
public:
    // The files on offer, by name: regular files directly in the pictures folder whose extension
    // (any case) is one the chooser takes.
    virtual std::vector<std::filesystem::path> availableFiles() const;
    // A row's text for one of availableFiles(): its name.
    virtual std::string displayNameForFile(const std::filesystem::path& file) const { return file.filename().string(); }
    // Picks the file: a name in the pictures folder, or a path. False (and why, in `error`) for
    // anything but a regular file of a kind the chooser takes, no larger than a handed-over file may
    // be (UIApplication::inboxSizeLimit); the chooser then stays open.
    bool pickFile(const std::string& nameOrPath, std::string* error = nullptr);
    // The Cancel button.
    void cancel();
    // Takes the chooser off the screen: dismissed by its presenter, or its popover closed. The
    // completion runs once it is gone (at once when it was not on screen).
    void closeAnimated(bool animated, std::function<void()> completion = {});

    // The chooser on screen that came last, if any: the one a person is answering.
    static std::shared_ptr<UIFileChooserController> front();

    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

protected:
    // Extensions in lower case, without the dot.
    UIFileChooserController(std::set<std::string> extensions, std::string title);
    // Builds the list; called by the subclasses' factories once the chooser is owned.
    void setUpList();

    virtual bool didPickFile(const std::filesystem::path& file, std::string* error) = 0;
    virtual void didCancel() = 0;
    // What a pick names: the file, or no value and why.
    virtual std::optional<std::filesystem::path> resolve(const std::string& nameOrPath, std::string* error) const;

private:
    bool takesExtension(const std::filesystem::path& file) const;

    std::set<std::string> extensions_;
    std::string title_;
};
