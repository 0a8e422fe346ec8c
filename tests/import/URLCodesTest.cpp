/*
 * Checks, for each sample URL, that NSURLAppDelegate::supportedURL returns the listed code and
 * that canHandleURL is true exactly when that code is not SupportedURLNone. The table shows that
 * scheme and extension matching ignore case. It shows that the PDF and image codes go only to file
 * URLs with those extensions, and that the custom scheme is accepted only for its import host.
 */
#include <gtest/gtest.h>

#include "import/NSURL+AppDelegate.h"

TEST(URLCodesTest, OpenedURLsAreClassifiedInOrderFirstMatchWinning) {
    struct Case {
        const char* url;
        int code;
    };
    const Case cases[] = {
        {"db-abc123://1/connect?oauth_token=x", NSURLAppDelegate::SupportedURLCloudSignIn},
        {"duridereva://import", NSURLAppDelegate::SupportedURLInApp},
        {"DURIDEREVA://IMPORT/x", NSURLAppDelegate::SupportedURLInApp},
        {"duridereva://export", NSURLAppDelegate::SupportedURLNone},
        {"file:///tmp/letter.pdf", NSURLAppDelegate::SupportedURLPDF},
        {"file:///tmp/LETTER.PDF", NSURLAppDelegate::SupportedURLPDF},
        {"file:///tmp/a.jpg", NSURLAppDelegate::SupportedURLImage},
        {"file:///tmp/a.JPEG", NSURLAppDelegate::SupportedURLImage},
        {"file:///tmp/a.png", NSURLAppDelegate::SupportedURLImage},
        {"file:///tmp/a.tif", NSURLAppDelegate::SupportedURLImage},
        {"file:///tmp/a.Tiff", NSURLAppDelegate::SupportedURLImage},
        {"file:///tmp/a.gif", NSURLAppDelegate::SupportedURLNone},
        {"file:///tmp/pdf", NSURLAppDelegate::SupportedURLNone},
        {"https://example.com/letter.pdf", NSURLAppDelegate::SupportedURLNone},
        {"https://example.com/a.jpg", NSURLAppDelegate::SupportedURLNone},
        {"mailto:someone@example.com", NSURLAppDelegate::SupportedURLNone},
    };
    for (const auto& c : cases) {
        // Every case fails at the same source line, so the trace adds the URL to each failure to
        // tell the cases apart.
        SCOPED_TRACE(c.url);
        const auto url = NSURL::URLWithString(c.url);
        // ASSERT_TRUE returns from the test if parsing fails, so the dereferences below never see
        // a null URL.
        ASSERT_TRUE(url);
        EXPECT_EQ(NSURLAppDelegate::supportedURL(*url), c.code);
        EXPECT_EQ(NSURLAppDelegate::canHandleURL(*url), c.code != NSURLAppDelegate::SupportedURLNone);
    }
}
