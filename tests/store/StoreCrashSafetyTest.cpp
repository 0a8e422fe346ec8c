// What a crash, a power cut or a failed flush leaves of a store action: every page row agrees with
// the picture file it names, and no file that was there before a save is removed before the save's
// commit is on the disk.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <set>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSPathUtilities.h"
#include "StoreTestSupport.h"
#include "support/FileCalls.h"

namespace folivo::test {
namespace {

namespace fs = std::filesystem;

template <class T>
std::vector<std::shared_ptr<T>> storedObjects(const std::shared_ptr<NSManagedObjectContext>& context) {
    std::vector<std::shared_ptr<T>> objects;
    if (auto fetched = context->executeFetchRequestError(T::fetchRequest()))
        for (const auto& object : *fetched) objects.push_back(std::dynamic_pointer_cast<T>(object));
    return objects;
}

// How a child ended: its exit status, or -1 when it was killed or did not end within a minute.
int waitForChild(pid_t child) {
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (handle >= 0) {
        pollfd ended{handle, POLLIN, 0};
        const int ready = ::poll(&ended, 1, 60'000);
        ::close(handle);
        if (ready != 1) ::kill(child, SIGKILL);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class StoreCrashSafety : public DocumentStoreTest {
protected:
    // The store of another data root, opened as a new start there opens it.
    void openStoreAt(const fs::path& root) {
        RunLoop::main().runUntilIdle();
        DocumentManager::resetSharedManagerForTesting();
        DataRoot::setPathForTesting(root);
        DataRoot::path();
    }

    // The one page image's stored ratio, and its file's size in pixels (0 × 0 without a file).
    struct StoredPicture {
        double storedRatio = -1;
        unsigned width = 0, height = 0;
        bool agrees() const {
            return height > 0 && (storedRatio == 0 || std::abs(storedRatio - double(width) / double(height)) < 1e-9);
        }
    };
    StoredPicture storedPicture() {
        auto images = storedObjects<DocumentPageImage>(mainContext());
        if (images.size() != 1) return {};
        StoredPicture stored;
        stored.storedRatio = images[0]->storedAspectRatio();
        if (auto header = UIImageReadFileHeaderAtPath(images[0]->filename())) {
            stored.width = header->pixelWidth;
            stored.height = header->pixelHeight;
        }
        return stored;
    }
};

// The turn of a page, killed before each of its file calls in turn (its picture file's write and
// rename, the flushes, SQLite's writes of its log): whatever the call, the store that a new start
// opens holds the page's old picture or its turned one, with a stored shape that agrees with it or
// none yet (read from the file).
TEST_F(StoreCrashSafety, AKillAtAnyFileCallOfAPageTurnLeavesItsRowAndPictureAgreeing) {
    {
        auto document = manager().createDocumentInManagedObjectContext(mainContext());
        document->addPageWithImage(picture(48, 32));
        ASSERT_TRUE(manager().save());
    }
    openStoreAt(dataRoot());
    ASSERT_DOUBLE_EQ(storedPicture().storedRatio, 1.5);
    DocumentManager::resetSharedManagerForTesting();
    const UIImagePtr turned = picture(32, 48);

    constexpr int kKilled = 70, kWhole = 71, kBroken = 72;
    constexpr long kMostCalls = 5000;
    int killedWithTheTurnedPictureInPlace = 0;
    bool whole = false;
    for (long call = 1; call <= kMostCalls && !whole; ++call) {
        SCOPED_TRACE("killed before file call " + std::to_string(call));
        const fs::path root = dataRoot().parent_path() / ("killed-" + std::to_string(call));
        fs::copy(dataRoot(), root, fs::copy_options::recursive);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Only this thread lives on here: the main-queue context does its work on it.
            DataRoot::setPathForTesting(root);
            auto context = DocumentManager::sharedManager().managedObjectContext();
            auto pages = storedObjects<DocumentPage>(context);
            if (pages.size() != 1) ::_exit(kBroken);
            filecalls::exitAtCall(call, kKilled);
            NSError error;
            const bool replaced = pages[0]->replaceImageAndSave(turned, &error);
            filecalls::exitAtCall(0, 0);
            ::_exit(replaced ? kWhole : kBroken);
        }
        const int status = waitForChild(child);
        ASSERT_TRUE(status == kKilled || status == kWhole) << "the turn ended with " << status;
        whole = status == kWhole;

        openStoreAt(root);
        const StoredPicture stored = storedPicture();
        openStoreAt(dataRoot());
        fs::remove_all(root);
        EXPECT_TRUE(stored.agrees()) << stored.width << " x " << stored.height << " px, stored ratio " << stored.storedRatio;
        const bool turnedInPlace = stored.width == 32 && stored.height == 48;
        EXPECT_TRUE(turnedInPlace || (stored.width == 48 && stored.height == 32)) << stored.width << " x " << stored.height;
        if (turnedInPlace && !whole) ++killedWithTheTurnedPictureInPlace;
        if (whole) {
            EXPECT_DOUBLE_EQ(stored.storedRatio, 32.0 / 48.0);
        }
    }
    EXPECT_TRUE(whole) << "the turn never ran to its end";
    EXPECT_GT(killedWithTheTurnedPictureInPlace, 0) << "no kill fell between the picture's rename and the last commit";
}

// A turned picture whose folder cannot be flushed is in its file: the turn is no failure, and the
// shape stays to be read from the file, which agrees with whichever picture a power cut leaves.
TEST_F(StoreCrashSafety, APageTurnWhoseFolderCannotBeFlushedKeepsItsShapeToBeRead) {
    auto document = manager().createDocumentInManagedObjectContext(mainContext());
    auto page = document->addPageWithImage(picture(48, 32));
    ASSERT_TRUE(manager().save());

    filecalls::failFolderFlushes(true);
    NSError error;
    const bool replaced = page->replaceImageAndSave(picture(32, 48), &error);
    filecalls::failFolderFlushes(false);
    EXPECT_TRUE(replaced) << error.localizedDescription();
    EXPECT_TRUE(logged("could not be flushed"));

    openStoreAt(dataRoot());
    const StoredPicture stored = storedPicture();
    EXPECT_EQ(stored.storedRatio, 0.0);
    EXPECT_EQ(stored.width, 32u);
    EXPECT_EQ(stored.height, 48u);
    auto images = storedObjects<DocumentPageImage>(mainContext());
    ASSERT_EQ(images.size(), 1u);
    EXPECT_DOUBLE_EQ(images[0]->aspectRatio(), 32.0 / 48.0);
}

// A turn whose commit fails once the turned picture is in its file (the store's log cannot be
// written): the page is turned all the same, and its shape stays to be read from the file.
TEST_F(StoreCrashSafety, APageTurnWhoseCommitFailsAfterThePictureIsWrittenLeavesItsShapeToBeRead) {
    auto document = manager().createDocumentInManagedObjectContext(mainContext());
    auto page = document->addPageWithImage(picture(48, 32));
    ASSERT_TRUE(manager().save());

    bool pictureRenamed = false;
    filecalls::failCalls([&](const filecalls::FileCall& call) {
        if (call.function == "rename" && call.path.ends_with("-page.jpg")) pictureRenamed = true;
        const bool logWrite = call.function == "write" || call.function.starts_with("pwrite");
        return pictureRenamed && logWrite && call.path.ends_with("Archive.sqlite-wal") ? EIO : 0;
    });
    NSError error;
    const bool replaced = page->replaceImageAndSave(picture(32, 48), &error);
    filecalls::failCalls(nullptr);
    EXPECT_TRUE(pictureRenamed);
    EXPECT_TRUE(replaced) << error.localizedDescription();

    openStoreAt(dataRoot());
    const StoredPicture stored = storedPicture();
    EXPECT_EQ(stored.storedRatio, 0.0);
    EXPECT_EQ(stored.width, 32u);
    EXPECT_EQ(stored.height, 48u);
}

// Another context (the document screen's, filling in shapes yet to be found) stores the old
// picture's shape while the turned one is being written: the turn's commit then fails on that
// conflict, and the shape it leaves is the one to be read from the file, not the old one.
TEST_F(StoreCrashSafety, AShapeStoredMeanwhileFromTheOldPictureIsNotLeftWithTheTurnedOne) {
    auto document = manager().createDocumentInManagedObjectContext(mainContext());
    auto page = document->addPageWithImage(picture(48, 32));
    ASSERT_TRUE(manager().save());
    const auto imageID = page->image()->objectID();
    auto turning = mainContext();
    auto screen = manager().silentChangeManagedObjectContext();

    bool storedMeanwhile = false;
    auto token = NSNotificationCenter::defaultCenter().addObserverForNameObjectQueueUsingBlock(
        std::string(NSManagedObjectContextWillSaveNotification), nullptr, nullptr, [&](const NSNotification& notification) {
            auto saving = notification.objectAs<std::shared_ptr<NSManagedObjectContext>>();
            if (storedMeanwhile || !saving || *saving != turning || !page->image()->dataChanged()) return;
            storedMeanwhile = true;
            screen->performBlockAndWait([&] {
                auto image = DocumentPageImage::instanceWithObjectIDInManagedObjectContext(imageID, screen);
                image->setAspectRatio(image->aspectRatio());
                ASSERT_TRUE(screen->save());
            });
        });
    NSError error;
    const bool replaced = page->replaceImageAndSave(picture(32, 48), &error);
    NSNotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_TRUE(storedMeanwhile);
    EXPECT_TRUE(replaced) << error.localizedDescription();

    openStoreAt(dataRoot());
    const StoredPicture stored = storedPicture();
    EXPECT_TRUE(stored.agrees()) << stored.width << " x " << stored.height << " px, stored ratio " << stored.storedRatio;
    EXPECT_EQ(stored.width, 32u);
}

// A new page's file, which its row is about to name for the first time, must be there to stay:
// without a flushed folder the save is refused, as before.
TEST_F(StoreCrashSafety, ANewPageWhoseFolderCannotBeFlushedIsNotSaved) {
    auto document = manager().createDocumentInManagedObjectContext(mainContext());
    document->addPageWithImage(picture(48, 32));
    filecalls::failFolderFlushes(true);
    NSError error;
    const bool saved = mainContext()->save(&error);
    filecalls::failFolderFlushes(false);
    EXPECT_FALSE(saved);
}

// Store actions that remove page files, each on two documents: the first of pages 30 and 40 pixels
// wide, the second of one 50 pixels wide.
struct RemovingAction {
    const char* name;
    std::function<void(DocumentManager&, const std::vector<std::shared_ptr<Document>>&)> run;
};

const RemovingAction kRemovingActions[] = {
    {"DocumentDelete",
     [](DocumentManager& manager, const auto& documents) { ASSERT_FALSE(manager.deleteDocumentsWithIDs({documents[1]->objectID()})); }},
    {"PageDelete",
     [](DocumentManager& manager, const auto& documents) {
         manager.removePage(documents[0]->sortedPages()[0]);
         ASSERT_TRUE(manager.save());
     }},
    {"Merge",
     [](DocumentManager& manager, const auto& documents) {
         ASSERT_FALSE(manager.mergeDocumentsWithIDs({documents[0]->objectID(), documents[1]->objectID()}));
     }},
    // As the page viewer's "New Document" stores it: the page's picture goes to a new page of a new
    // document, and the page goes, in one save of a context of its own.
    {"MoveToANewDocument",
     [](DocumentManager& manager, const auto& documents) {
         const auto pageID = documents[0]->sortedPages()[0]->objectID();
         auto context = manager.privateManagedObjectContext();
         bool saved = false;
         context->performBlockAndWait([&] {
             auto page = DocumentPage::instanceWithObjectIDInManagedObjectContext(pageID, context);
             auto picture = page ? page->createLargeImage() : nullptr;
             if (!picture) return;
             auto target = manager.createDocumentInManagedObjectContext(context);
             manager.removePage(page);
             target->addPageWithImageInManagedObjectContext(picture, context);
             saved = context->save();
         });
         ASSERT_TRUE(saved);
     }},
};

void PrintTo(const RemovingAction& action, std::ostream* out) { *out << action.name; }

class StoreRemovalOrder : public StoreCrashSafety, public testing::WithParamInterface<RemovingAction> {};

bool isRemoval(const std::string& function) {
    return function == "unlink" || function == "unlinkat" || function == "rmdir" || function == "remove";
}

// The calls the action makes, in order: each removal of a file or folder that was there before it
// must come after SQLite's log has been flushed since its last write, the commit's.
TEST_P(StoreRemovalOrder, RemovesFilesOnlyOnceTheCommitIsOnTheDisk) {
    std::vector<std::shared_ptr<Document>> documents = {makeDocument(mainContext(), "First", {30, 40}),
                                                        makeDocument(mainContext(), "Second", {50})};
    ASSERT_TRUE(manager().save());
    std::set<std::string> before;
    for (const auto& entry : fs::recursive_directory_iterator(documentsDirectory() / "documents")) {
        before.insert(entry.path().lexically_normal().string());
        before.insert(fs::weakly_canonical(entry.path()).string());
    }

    filecalls::startLog();
    GetParam().run(manager(), documents);
    RunLoop::main().runUntilIdle();
    const auto calls = filecalls::takeLog();

    bool logWritten = false, logUnflushed = false;
    int removals = 0;
    for (const auto& call : calls) {
        const bool onLog = call.path.ends_with("Archive.sqlite-wal");
        if (onLog && (call.function == "write" || call.function.starts_with("pwrite"))) {
            logWritten = logUnflushed = true;
        } else if (onLog && (call.function == "fsync" || call.function == "fdatasync")) {
            logUnflushed = false;
        } else if (isRemoval(call.function) && before.count(fs::path(call.path).lexically_normal().string())) {
            ++removals;
            EXPECT_TRUE(logWritten) << call.function << " " << call.path << " before the commit";
            EXPECT_FALSE(logUnflushed) << call.function << " " << call.path << " before the commit was flushed";
        }
    }
    EXPECT_GT(removals, 0) << "the action removed nothing that was there";
}

INSTANTIATE_TEST_SUITE_P(Actions, StoreRemovalOrder, testing::ValuesIn(kRemovingActions),
                         [](const testing::TestParamInfo<RemovingAction>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace folivo::test
