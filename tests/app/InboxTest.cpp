#include <fstream>

#include "app/AppTestSupport.h"
#include "capture/FileImportOperation.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {
void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
std::string read(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

TEST_F(AppTest, HandedOverFilesAreCopiedIntoTheInboxAndOnlyTheCopyIsRemoved) {
    launch();
    folivo::test::TempDir elsewhere;
    const auto original = elsewhere.path() / "scan.pdf";
    write(original, "%PDF-1.4");

    auto& application = UIApplication::sharedApplication();
    EXPECT_EQ(application.openFileFromApplication(original, "Mail"), std::optional<bool>(true));
    EXPECT_EQ(application.openFileFromApplication(original, "Mail"), std::optional<bool>(true));
    const auto inbox = UIApplication::inboxDirectory();
    const std::vector<std::string> expected = {NSURL::fileURLWithPath(inbox / "scan.pdf").absoluteString(),
                                               NSURL::fileURLWithPath(inbox / "scan-1.pdf").absoluteString()};
    EXPECT_EQ(services->importedURLs, expected) << "a second copy never overwrites the first";
    EXPECT_EQ(read(inbox / "scan-1.pdf"), "%PDF-1.4");

    std::string error;
    EXPECT_FALSE(application.openFileFromApplication(elsewhere.path(), "Mail", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(application.openFileFromApplication(elsewhere.path() / "missing.pdf", "Mail"));

    // The importer removes its inbox copy, and nothing outside the inbox.
    auto importCopy = FileImportOperation::initWithURL(NSURL::fileURLWithPath(inbox / "scan.pdf"));
    importCopy->start();
    EXPECT_FALSE(fs::exists(inbox / "scan.pdf"));
    for (const auto& path : std::vector<fs::path>{original, inbox / fs::relative(original, inbox)}) {
        FileImportOperation::initWithURL(NSURL::fileURLWithPath(path))->start();
    }
    EXPECT_TRUE(fs::exists(original));
    EXPECT_EQ(read(original), "%PDF-1.4");
    FVEnvironment::sharedFVEnvironment().operationQueue()->waitUntilAllOperationsAreFinished();
}
