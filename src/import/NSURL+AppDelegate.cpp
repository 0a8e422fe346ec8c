/*
 * Classifies an opened URL by testing a cloud sign-in scheme, then an in-app URL, then PDF, then
 * image file extensions. The scheme, host and extension are lower-cased before comparison, except
 * for the "db-" prefix.
 */
#include "import/NSURL+AppDelegate.h"

#include <algorithm>
#include <cctype>

namespace NSURLAppDelegate {
namespace {

std::string urlCodeLowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The in-app hosts that are accepted, in lower case.
const std::vector<std::string> kURLCodeInAppHosts = {"import"};

}  // namespace

int supportedURL(const NSURL& url) {
    // The prefix test is case-sensitive, so "DB-x" falls through to the later tests.
    if (url.scheme().starts_with("db-")) return SupportedURLCloudSignIn;
    if (isInAppURL(url)) return SupportedURLInApp;
    if (hasExtension(url, {"pdf"})) return SupportedURLPDF;
    if (hasExtension(url, {"jpg", "jpeg", "png", "tif", "tiff"})) return SupportedURLImage;
    return SupportedURLNone;
}

bool canHandleURL(const NSURL& url) { return supportedURL(url) != SupportedURLNone; }

bool isInAppURL(const NSURL& url) {
    if (urlCodeLowercase(url.scheme()) != kInAppURLScheme) return false;
    const auto host = urlCodeLowercase(url.host());
    return std::find(kURLCodeInAppHosts.begin(), kURLCodeInAppHosts.end(), host) != kURLCodeInAppHosts.end();
}

bool hasExtension(const NSURL& url, const std::vector<std::string>& extensions) {
    if (!url.isFileURL()) return false;
    const auto extension = urlCodeLowercase(url.pathExtension());
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

}  // namespace NSURLAppDelegate
