#include "Social/SLComposeViewController.h"

#include <mutex>

#include "MessageUI/MFComposeSheet.h"
#include "MessageUI/MFOutbox.h"

namespace {

std::mutex& composeRecordMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<SLComposeViewController::Post>& composeRecords() {
    static std::vector<SLComposeViewController::Post> posts;
    return posts;
}

}  // namespace

std::shared_ptr<SLComposeViewController> SLComposeViewController::composeViewControllerForServiceType(std::string_view serviceType) {
    std::shared_ptr<SLComposeViewController> sheet(new SLComposeViewController());
    sheet->serviceType_ = std::string(serviceType);
    std::weak_ptr<SLComposeViewController> weak = sheet;
    sheet->sheet_ = std::make_shared<MFComposeSheet>(
        [weak] {
            if (auto self = weak.lock()) self->cancel();
        },
        [weak] {
            if (auto self = weak.lock()) self->post();
        },
        "Post");
    sheet->sheet_->setTitle("Twitter");
    sheet->setViewControllers({sheet->sheet_});
    sheet->refreshSheet();
    return sheet;
}

bool SLComposeViewController::isAvailableForServiceType(std::string_view) { return true; }

bool SLComposeViewController::setInitialText(std::string text) {
    text_ = std::move(text);
    refreshSheet();
    return true;
}

bool SLComposeViewController::addURL(const NSURL& url) {
    urls_.push_back(url.absoluteString());
    refreshSheet();
    return true;
}

void SLComposeViewController::refreshSheet() {
    std::vector<std::string> lines{text_};
    for (const auto& url : urls_) lines.push_back(url);
    sheet_->setLines(std::move(lines));
}

void SLComposeViewController::post() {
    {
        std::lock_guard lock(composeRecordMutex());
        composeRecords().push_back({serviceType_, text_, urls_});
    }
    MFOutbox::announce("Post recorded, not sent: " + text_);
    finish(SLComposeViewControllerResult::Done);
}

void SLComposeViewController::cancel() { finish(SLComposeViewControllerResult::Cancelled); }

void SLComposeViewController::finish(SLComposeViewControllerResult result) {
    if (completion_) completion_(result);
}

std::vector<SLComposeViewController::Post> SLComposeViewController::recordedPosts() {
    std::lock_guard lock(composeRecordMutex());
    return composeRecords();
}

void SLComposeViewController::resetRecordedPosts() {
    std::lock_guard lock(composeRecordMutex());
    composeRecords().clear();
}
