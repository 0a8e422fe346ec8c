#pragma once
// What kind of URL another application opened.

#include <string>
#include <vector>

#include "Foundation/NSURL.h"

namespace NSURLAppDelegate {

// The opened-URL codes.
enum SupportedURL : int {
    SupportedURLNone = 0,
    SupportedURLCloudSignIn = 1,
    SupportedURLInApp = 2,
    SupportedURLPDF = 4,
    SupportedURLImage = 5,
};

inline constexpr const char* kInAppURLScheme = "duridereva";

// Tested in this order, the first match wins: a scheme beginning "db-" (case-sensitive), an in-app
// URL, a PDF file, an image file.
int supportedURL(const NSURL& url);
bool canHandleURL(const NSURL& url);
// Scheme "duridereva" and host "import", both compared in lower case.
bool isInAppURL(const NSURL& url);
// A file URL whose lower-cased path extension is one of the (lower-case) extensions.
bool hasExtension(const NSURL& url, const std::vector<std::string>& extensions);

}  // namespace NSURLAppDelegate
