// Saving an export to the photo album: a picture lands under a new name, anything else fails
// with the album's error; the export delegate hears exactly one end and no progress.
#include <gtest/gtest.h>

#include <fstream>
#include <opencv2/imgcodecs.hpp>

#include "Dispatch/Dispatch.h"
#include "UIKit/UIFileChooserController.h"
#include "UIKit/UIPhotoAlbum.h"
#include "export/ExportContainer.h"
#include "export/Exportable.h"
#include "plugins/cameraroll/CameraRollEngine.h"
#include "support/TempDir.h"

namespace {

// An export item whose file to export is a fixed path given at construction, so a test can offer
// any file, existing or not.
class FileExportable : public Exportable {
public:
    explicit FileExportable(std::filesystem::path file) : Exportable("Page", "image", std::nullopt), file_(std::move(file)) {}
    std::filesystem::path fileToExport() const override { return file_; }

private:
    std::filesystem::path file_;
};

// Counts each delegate callback; ends() adds successes and failures, and is what send waits on.
struct Ends : EngineExportDelegate {
    int done = 0;
    int progress = 0;
    std::vector<NSError> failures;
    void engineDidExport() override { ++done; }
    void engineFailedToExportWithError(const NSError& error) override { failures.push_back(error); }
    void engineUploadProgress(double) override { ++progress; }
    int ends() const { return done + static_cast<int>(failures.size()); }
};

class CameraRollTest : public ::testing::Test {
protected:
    // The album is pointed at a Pictures folder inside the temporary folder, so album() sees only
    // what these tests save.
    void SetUp() override {
        UIPicturesFolder::setFolder(tmp.path() / "Pictures");
        CameraRollEngine::registerEngine();
        // A 30 × 40 three-channel picture saved as JPEG, and a text file with a PDF header: the
        // two inputs the tests export.
        cv::Mat page(40, 30, CV_8UC3, cv::Scalar(200, 180, 160));
        cv::imwrite((tmp.path() / "page.jpg").string(), page);
        std::ofstream(tmp.path() / "doc.pdf") << "%PDF-1.4\n%%EOF\n";
    }
    void TearDown() override { UIPicturesFolder::reset(); }

    std::shared_ptr<Ends> send(const std::filesystem::path& file) {
        auto engine = Engine::engineForPlugin("CameraRoll");
        EXPECT_TRUE(engine);
        auto ends = std::make_shared<Ends>();
        engine->setExportDelegate(ends);
        engine->send(ExportContainer::initWithExportables({std::make_shared<FileExportable>(file)}));
        // Runs the main loop until the first end or the limit of 30, then until idle, so a second
        // end or a late progress call would still be counted before the checks.
        RunLoop::main().runUntil([&] { return ends->ends() > 0; }, 30);
        RunLoop::main().runUntilIdle();
        return ends;
    }
    std::vector<std::filesystem::path> album() {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        // The error_code overload leaves the list empty when the folder does not exist; sorting
        // puts the numbered names in order.
        for (const auto& entry : std::filesystem::directory_iterator(tmp.path() / "Pictures", ec)) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    }

    folivo::test::TempDir tmp;
};

TEST_F(CameraRollTest, APictureLandsUnderANewNameWithoutProgress) {
    for (int i = 0; i < 2; ++i) {
        auto ends = send(tmp.path() / "page.jpg");
        EXPECT_EQ(ends->done, 1);
        EXPECT_EQ(ends->progress, 0);
        EXPECT_TRUE(ends->failures.empty());
    }
    const auto files = album();
    // Two saves of the same file give numbered names, the second one counting up.
    ASSERT_EQ(files.size(), 2u) << "the second save never replaces the first";
    EXPECT_EQ(files[0].filename(), "IMG_0001.jpg");
    EXPECT_EQ(files[1].filename(), "IMG_0002.jpg");
    // Equal sizes show the file went into the album as it was.
    EXPECT_EQ(std::filesystem::file_size(files[0]), std::filesystem::file_size(tmp.path() / "page.jpg"));
}

TEST_F(CameraRollTest, AMissingFileOrAPdfEndsFailedWithTheAlbumsError) {
    for (const char* name : {"nothing.jpg", "doc.pdf"}) {
        SCOPED_TRACE(name);
        auto ends = send(tmp.path() / name);
        ASSERT_EQ(ends->failures.size(), 1u);
        EXPECT_EQ(ends->done, 0);
        EXPECT_EQ(ends->failures[0].domain(), UIPhotoAlbumErrorDomain);
        EXPECT_FALSE(ends->failures[0].localizedDescription().empty());
        auto engine = Engine::engineForPlugin("CameraRoll");
        const NSError shown = engine->translateToUserError(ends->failures[0]);
        // translateToUserError keeps the album's description as it is.
        EXPECT_EQ(shown.localizedDescription(), ends->failures[0].localizedDescription()) << "passed on unchanged";
    }
    EXPECT_TRUE(album().empty());
}

}  // namespace
