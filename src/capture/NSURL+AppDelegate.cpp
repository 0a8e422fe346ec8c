/*
 * Sorts the URLs the app is handed: sign-in callbacks by scheme prefix, in-app commands by scheme
 * and host, and local files by extension. supportedURL tries these checks in that order and
 * returns the first kind that matches.
 */
#include "capture/NSURL+AppDelegate.h"

#include <algorithm>
#include <cctype>

namespace NSURLAppDelegate {
namespace {

std::string lowercase(std::string text) {
    // Casting to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

const std::vector<std::string> kInAppHosts = {"import"};

}  // namespace

int supportedURL(const NSURL& url) {
    // This prefix test is case-sensitive, unlike the scheme test in isInAppURL.
    if (url.scheme().starts_with("db-")) return SupportedURLCloudSignIn;
    if (isInAppURL(url)) return SupportedURLInApp;
    // PDF is tested before the image extensions; no extension appears in both lists.
    if (hasExtension(url, {"pdf"})) return SupportedURLPDF;
    if (hasExtension(url, {"jpg", "jpeg", "png", "tif", "tiff"})) return SupportedURLImage;
    return SupportedURLNone;
}

bool canHandleURL(const NSURL& url) { return supportedURL(url) != SupportedURLNone; }

bool isInAppURL(const NSURL& url) {
    if (lowercase(url.scheme()) != kInAppURLScheme) return false;
    const auto host = lowercase(url.host());
    return std::find(kInAppHosts.begin(), kInAppHosts.end(), host) != kInAppHosts.end();
}

bool hasExtension(const NSURL& url, const std::vector<std::string>& extensions) {
    // A URL that is not a file URL never matches here, whatever its path ends in.
    if (!url.isFileURL()) return false;
    // Matching ignores case: "Scan.JPG" matches "jpg".
    const auto extension = lowercase(url.pathExtension());
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

}  // namespace NSURLAppDelegate
