/*
 * Builds the social share sheet on top of a generic compose sheet and, on Post, writes a MIME
 * message to the outbox instead of sending anything. The factory connects the compose sheet's
 * Cancel and Post buttons back to the controller through weak pointers. Each setter calls
 * refreshSheet to rebuild the sheet's text field and summary lines. post() turns the collected
 * text, links and pictures into a message and writes it; only when that succeeds does it add a
 * record to a process-wide list under a mutex and report Done.
 */
#include "Social/SLComposeViewController.h"

#include <mutex>

#include "MessageUI/MFComposeSheet.h"
#include "MessageUI/MFOutbox.h"
#include "MessageUI/MIMEMessage.h"
#include "Social/ACAccountStore.h"
#include "UIKit/UIAlertView.h"

namespace {

std::mutex& composeRecordMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<SLComposeViewController::Post>& composeRecords() {
    static std::vector<SLComposeViewController::Post> posts;
    return posts;
}

// An unknown service gives an empty view, which isAvailableForServiceType treats as unavailable.
std::string_view accountTypeOfService(std::string_view serviceType) {
    if (serviceType == SLServiceTypeFacebook) return ACAccountTypeIdentifierFacebook;
    if (serviceType == SLServiceTypeTwitter) return ACAccountTypeIdentifierTwitter;
    return {};
}

// Pictures go out as JPEG; a good quality keeps a scanned page readable.
constexpr CGFloat kPostedImageQuality = 0.9;

}  // namespace

std::shared_ptr<SLComposeViewController> SLComposeViewController::composeViewControllerForServiceType(std::string_view serviceType) {
    // Built with new rather than make_shared because the constructor is private.
    std::shared_ptr<SLComposeViewController> sheet(new SLComposeViewController());
    sheet->serviceType_ = std::string(serviceType);
    // The buttons capture a weak pointer because the controller owns the sheet, so a strong
    // capture would form a cycle; once the controller is gone, the buttons do nothing.
    std::weak_ptr<SLComposeViewController> weak = sheet;
    sheet->sheet_ = std::make_shared<MFComposeSheet>(
        [weak] {
            if (auto self = weak.lock()) self->cancel();
        },
        [weak] {
            if (auto self = weak.lock()) self->post();
        },
        "Post");
    sheet->sheet_->setTitle(serviceName(serviceType));
    sheet->setViewControllers({sheet->sheet_});
    // refreshSheet calls shared_from_this, which needs the object to be owned by a shared_ptr
    // already, so it runs here rather than in the constructor.
    sheet->refreshSheet();
    return sheet;
}

bool SLComposeViewController::isAvailableForServiceType(std::string_view serviceType) {
    const auto type = accountTypeOfService(serviceType);
    // Only the account names are read; no access is asked for and nothing is recorded.
    return !type.empty() && !ACAccountStore::deviceAccountNames(type).empty();
}

std::string SLComposeViewController::serviceName(std::string_view serviceType) {
    if (serviceType == SLServiceTypeFacebook) return "Facebook";
    if (serviceType == SLServiceTypeTwitter) return "Twitter";
    return std::string(serviceType);
}

bool SLComposeViewController::setInitialText(std::string text) {
    text_ = std::move(text);
    refreshSheet();
    return true;
}

bool SLComposeViewController::addURL(const NSURL& url) {
    // Links are stored as absolute strings, and duplicates are kept.
    urls_.push_back(url.absoluteString());
    refreshSheet();
    return true;
}

bool SLComposeViewController::addImage(const UIImagePtr& image) {
    // A null image is refused and leaves the sheet unchanged.
    if (!image) return false;
    images_.push_back(image);
    refreshSheet();
    return true;
}

void SLComposeViewController::refreshSheet() {
    // The text is what a person writes before Post; each change goes straight into the post.
    std::weak_ptr<SLComposeViewController> weak = std::static_pointer_cast<SLComposeViewController>(shared_from_this());
    // Each refresh replaces the whole field list and its change callback; edits flow back into
    // text_ only while the controller lives.
    sheet_->setFields({{"Text", text_}}, [weak](const std::string&, const std::string& text) {
        if (auto self = weak.lock()) self->text_ = text;
    });
    std::vector<std::string> lines;
    const auto accounts = ACAccountStore::deviceAccountNames(accountTypeOfService(serviceType_));
    // Only the first account is shown, which is the same one post() uses.
    if (!accounts.empty()) lines.push_back("Account: " + accounts.front());
    for (const auto& url : urls_) lines.push_back(url);
    for (std::size_t i = 0; i < images_.size(); ++i) {
        const auto size = images_[i]->size();
        // Sizes are truncated to whole points, so a 640.7 x 480 picture shows as "Picture 1: 640 x
        // 480".
        lines.push_back("Picture " + std::to_string(i + 1) + ": " + std::to_string(static_cast<long>(size.width)) + " x " +
                        std::to_string(static_cast<long>(size.height)));
    }
    sheet_->setLines(std::move(lines));
}

void SLComposeViewController::post() {
    // Accounts are read again at post time, so an account added after the sheet opened is used;
    // with none, the Account header is empty.
    const auto accounts = ACAccountStore::deviceAccountNames(accountTypeOfService(serviceType_));
    Post record{serviceType_, text_, urls_, accounts.empty() ? std::string() : accounts.front(), {}, {}};
    MIMEMessage message;
    message.subject = serviceName(serviceType_) + " post";
    message.headers = {{"Service", serviceName(serviceType_)}, {"Account", record.account}};
    message.body = text_;
    // Links follow the text one per line: text "Hi" with links a and b gives "Hi\na\nb"; with
    // empty text, the first link starts the body.
    for (const auto& url : urls_) message.body += (message.body.empty() ? "" : "\n") + url;
    std::string why;
    // The loop stops after the first picture that fails to encode; a non-empty why then skips
    // rendering and writing.
    for (std::size_t i = 0; i < images_.size() && why.empty(); ++i) {
        auto jpeg = UIImageJPEGRepresentation(images_[i], kPostedImageQuality);
        if (jpeg.empty()) why = "picture " + std::to_string(i + 1) + " could not be encoded";
        record.images.emplace_back(jpeg.begin(), jpeg.end());
        message.attachments.push_back({NSData(jpeg.begin(), jpeg.end()), "image/jpeg", "picture-" + std::to_string(i + 1) + ".jpg"});
    }
    std::optional<std::string> text;
    // render reports a failure by filling why and leaving text empty, which skips the write.
    if (why.empty()) text = message.render(&why);
    std::optional<std::filesystem::path> file;
    if (text) file = MFOutbox::write("post", *text, &why);
    // Any failure in encoding, rendering or writing leaves the sheet open; the handler is not
    // called and nothing is recorded.
    if (!file) {
        auto alert = std::make_shared<UIAlertView>("Cannot Post", "The post was not written: " + why + ".",
                                                   std::weak_ptr<UIAlertViewDelegate>(), "OK", std::vector<std::string>{});
        alert->show();
        return;
    }
    record.file = *file;
    {
        // A record is kept only once its file exists, so recordedPosts lists only posts that are
        // on disk.
        std::lock_guard lock(composeRecordMutex());
        composeRecords().push_back(std::move(record));
    }
    MFOutbox::announce(serviceName(serviceType_) + " post written to " + file->string() + " (not sent)");
    finish(SLComposeViewControllerResult::Done);
}

void SLComposeViewController::cancel() { finish(SLComposeViewControllerResult::Cancelled); }

void SLComposeViewController::finish(SLComposeViewControllerResult result) {
    // Without a handler, Done and Cancelled go nowhere and the sheet stays up.
    if (completion_) completion_(result);
}

std::vector<SLComposeViewController::Post> SLComposeViewController::recordedPosts() {
    std::lock_guard lock(composeRecordMutex());
    // Returns a copy taken under the lock, so callers can read it while posts are being added.
    return composeRecords();
}

void SLComposeViewController::resetRecordedPosts() {
    std::lock_guard lock(composeRecordMutex());
    composeRecords().clear();
}
