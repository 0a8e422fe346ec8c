#pragma once
// The share sheet of a social network. On Linux nothing is posted: Post records the text and
// the links (recordedPosts), says so on the console, and reports Done to the completion handler;
// Cancel reports Cancelled. The handler dismisses the sheet, as on the platform.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/NSURL.h"
#include "UIKit/UINavigationController.h"

class MFComposeSheet;

enum class SLComposeViewControllerResult : int { Cancelled = 0, Done = 1 };

class SLComposeViewController : public UINavigationController {
public:
    using CompletionHandler = std::function<void(SLComposeViewControllerResult)>;

    struct Post {
        std::string serviceType;
        std::string text;
        std::vector<std::string> urls;
    };

    static std::shared_ptr<SLComposeViewController> composeViewControllerForServiceType(std::string_view serviceType);
    static bool isAvailableForServiceType(std::string_view serviceType);

    const std::string& serviceType() const { return serviceType_; }
    const std::string& initialText() const { return text_; }
    bool setInitialText(std::string text);
    bool addURL(const NSURL& url);
    void setCompletionHandler(CompletionHandler handler) { completion_ = std::move(handler); }

    void post();
    void cancel();

    static std::vector<Post> recordedPosts();
    static void resetRecordedPosts();

private:
    SLComposeViewController() = default;
    void refreshSheet();
    void finish(SLComposeViewControllerResult result);

    std::string serviceType_;
    std::string text_;
    std::vector<std::string> urls_;
    CompletionHandler completion_;
    std::shared_ptr<MFComposeSheet> sheet_;
};
