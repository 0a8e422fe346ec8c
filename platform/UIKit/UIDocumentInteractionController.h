#pragma once
// The open-in menu for one file. On Linux its one choice is "Default Application" (the desktop's
// file opener, xdg-open) when that is on the PATH, else "Outbox" (a copy into the data root's
// Outbox folder). The menu is an action sheet; its Cancel dismisses it.

#include <filesystem>
#include <memory>
#include <string>

#include "Foundation/NSURL.h"
#include "UIKit/UIView.h"

class UIActionSheet;
class UIBarButtonItem;
class UIDocumentInteractionController;

class UIDocumentInteractionControllerDelegate {
public:
    virtual ~UIDocumentInteractionControllerDelegate() = default;
    virtual void documentInteractionControllerDidDismissOpenInMenu(UIDocumentInteractionController&) {}
    virtual void documentInteractionControllerDidEndSendingToApplication(UIDocumentInteractionController&, const std::string&) {}
    // Linux only: the chosen application could not take the file.
    virtual void documentInteractionControllerFailedSendingToApplication(UIDocumentInteractionController&, const std::string&,
                                                                         const std::string& /*reason*/) {}
};

class UIDocumentInteractionController : public std::enable_shared_from_this<UIDocumentInteractionController> {
public:
    static constexpr const char* kDefaultApplication = "Default Application";
    static constexpr const char* kOutbox = "Outbox";

    explicit UIDocumentInteractionController(NSURL url) : url_(std::move(url)) {}
    static std::shared_ptr<UIDocumentInteractionController> interactionControllerWithURL(const NSURL& url);
    const NSURL& URL() const { return url_; }
    std::shared_ptr<UIDocumentInteractionControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIDocumentInteractionControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // Whether the menu was shown: not for a file that is not there.
    bool presentOpenInMenuFromBarButtonItemAnimated(const std::shared_ptr<UIBarButtonItem>& item, bool animated);
    bool presentOpenInMenuFromRectInViewAnimated(CGRect rect, const UIViewPtr& view, bool animated);

private:
    bool present(const std::shared_ptr<UIBarButtonItem>& item, const UIViewPtr& view);
    void choose(const std::string& application);

    NSURL url_;
    std::weak_ptr<UIDocumentInteractionControllerDelegate> delegate_;
    std::shared_ptr<UIActionSheet> menu_;
};
