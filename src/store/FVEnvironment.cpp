#include "store/FVEnvironment.h"

#include <charconv>
#include <vector>

#include "Foundation/NSBundle.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSUserDefaults.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIScreen.h"
#include "store/FVGeocoder.h"

namespace {

std::vector<long> versionParts(const std::string& version) {
    std::vector<long> parts;
    size_t start = 0;
    while (start <= version.size()) {
        const size_t end = std::min(version.find('.', start), version.size());
        long part = 0;
        std::from_chars(version.data() + start, version.data() + end, part);
        parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

// Replaces the placeholder of a translated text with the value, without reading the text as a format.
std::string fillPlaceholder(std::string text, const std::string& value) {
    const auto at = text.find("%@");
    if (at != std::string::npos) text.replace(at, 2, value);
    return text;
}

}  // namespace

// The geocoder is made with the environment, which start-up makes early (for the file log): the
// location is then known by the time the first document is named, instead of "Unknown".
FVEnvironment::FVEnvironment() : geocoder_(FVGeocoder::create()) {}

FVEnvironment& FVEnvironment::sharedFVEnvironment() {
    static FVEnvironment instance;
    return instance;
}

void FVEnvironment::resetForTesting() {
    auto& env = sharedFVEnvironment();
    // Work still queued (a thumbnail write, an import) must not outlive the test that started it:
    // it would write into a data root that is being removed, or run while the process exits.
    for (const auto& queue : {env.operationQueue_, env.fileOperationQueue_})
        if (queue) queue->waitUntilAllOperationsAreFinished();
    env.operationQueue_.reset();
    env.fileOperationQueue_.reset();
    env.fileLogger_.reset();
    env.geocoder_ = FVGeocoder::create();
}

std::string FVEnvironment::version() const {
    return NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleShortVersionString").stringValue().value_or("");
}

std::string FVEnvironment::versionString() const { return fillPlaceholder(NSLocalizedString("Version %@"), version()); }

bool FVEnvironment::firstLaunchWithVersion(const std::string& launchVersion) {
    if (launchVersion != version()) return false;
    auto defaults = NSUserDefaults::standardUserDefaults();
    const std::string key = "LaunchedWithVersion" + launchVersion;
    if (defaults->boolForKey(key)) return false;
    defaults->setBoolForKey(true, key);
    defaults->synchronize();
    return true;
}

bool FVEnvironment::isRetina() const { return UIScreen::mainScreen().scale() == 2.0; }

std::shared_ptr<NSOperationQueue> FVEnvironment::operationQueue() {
    if (!operationQueue_) {
        operationQueue_ = NSOperationQueue::create();
        operationQueue_->setMaxConcurrentOperationCount(1);
    }
    return operationQueue_;
}

std::shared_ptr<NSOperationQueue> FVEnvironment::fileOperationQueue() {
    if (!fileOperationQueue_) fileOperationQueue_ = NSOperationQueue::create();
    return fileOperationQueue_;
}

void FVEnvironment::setFileOperationQueue(std::shared_ptr<NSOperationQueue> queue) {
    fileOperationQueue_ = std::move(queue);
}

int FVEnvironment::compareVersions(const std::string& a, const std::string& b) {
    const auto left = versionParts(a);
    const auto right = versionParts(b);
    for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        const long l = i < left.size() ? left[i] : 0;
        const long r = i < right.size() ? right[i] : 0;
        if (l != r) return l < r ? -1 : 1;
    }
    return 0;
}

bool FVEnvironment::isRequiredIOSVersion(const std::string& required) const {
    return compareVersions(UIDevice::currentDevice().systemVersion(), required) >= 0;
}

std::shared_ptr<RollingFileSink> FVEnvironment::fileLogger() {
    if (!fileLogger_) {
        const auto caches = NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true);
        fileLogger_ = std::make_shared<RollingFileSink>(caches.front() / "Logs", kLogRollingFrequency,
                                                        kMaximumNumberOfLogFiles, kMaximumLogFileSize);
    }
    return fileLogger_;
}

void FVEnvironment::setFileLogger(std::shared_ptr<RollingFileSink> logger) { fileLogger_ = std::move(logger); }
