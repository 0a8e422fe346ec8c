#pragma once
// The share sheet of a social network. On Linux nothing is posted: Post writes the post (service,
// account, text, links and pictures) into the outbox of the data root as "post-….eml", a MIME
// message whose "Service" and "Account" headers name where it would have gone, says so on the
// console, records it (recordedPosts) and reports Done to the completion handler; Cancel reports
// Cancelled. The handler dismisses the sheet, as on the platform. A post that cannot be written
// leaves the sheet open with an alert saying why.
//
// A service is available only while the device holds an account of it (ACAccountStore): the sheet
// posts as the first one.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/NSData.h"
#include "Foundation/NSURL.h"
#include "Social/SLServiceTypes.h"
#include "UIKit/UIImage.h"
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
        std::string account;
        // Each picture as the JPEG written with the post.
        std::vector<NSData> images;
        std::filesystem::path file;
    };

    static std::shared_ptr<SLComposeViewController> composeViewControllerForServiceType(std::string_view serviceType);
    static bool isAvailableForServiceType(std::string_view serviceType);
    // "Facebook", "Twitter", or the type itself.
    static std::string serviceName(std::string_view serviceType);

    const std::string& serviceType() const { return serviceType_; }
    const std::string& initialText() const { return text_; }
    bool setInitialText(std::string text);
    bool addURL(const NSURL& url);
    // Adds a picture to the post; false for none.
    bool addImage(const UIImagePtr& image);
    const std::vector<UIImagePtr>& images() const { return images_; }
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
    std::vector<UIImagePtr> images_;
    CompletionHandler completion_;
    std::shared_ptr<MFComposeSheet> sheet_;
};
