/*
 * Exercises the keychain stores: the default store, FileKeychainStore on a folder under the test
 * data root, and MemoryKeychainStore with its injected failures. The fixture attaches a collecting
 * log sink for each test so messages can be searched, and on teardown it clears any default store
 * a test installed. The checks cover replacing and deleting items by service and account, the
 * folder and file modes, writers racing on one folder, unreadable files moved aside untouched, a
 * symlink in place of the store, and errors surfaced through NSError.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Foundation/SafeFile.h"
#include "Logging/Logging.h"
#include "Security/Keychain.h"
#include "support/CollectingSink.h"
#include "support/DataRoot.h"

namespace fs = std::filesystem;

namespace {

class KeychainTest : public folivo::test::DataRootTest {
protected:
    void SetUp() override {
        DataRootTest::SetUp();
        sink_ = std::make_shared<folivo::test::CollectingSink>();
        // Each test gets a fresh sink, so contains() only sees messages logged during that test.
        Logging::addSink(sink_);
    }
    void TearDown() override {
        // Flushing before the sinks are removed delivers pending messages while this test's sink
        // is still attached.
        Logging::flush();
        Logging::removeAllSinks();
        // Without this, a memory store installed by one test would stay the default for the tests
        // that follow.
        KeychainStore::setDefaultStoreForTesting(nullptr);
        DataRootTest::TearDown();
    }
    fs::path folder() const { return dataRoot() / "Library" / "Keychains"; }
    // Uses lstat, so a symlink reports its own mode rather than its target's. The mask keeps the
    // permission bits plus setuid, setgid and sticky. EXPECT is used because ASSERT cannot appear
    // in a function that returns a value.
    static unsigned mode(const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }
    std::shared_ptr<folivo::test::CollectingSink> sink_;
};

TEST_F(KeychainTest, ItemsAreKeptByServiceAndAccountInAPrivateFile) {
    auto store = KeychainStore::defaultStore();
    std::string password;
    // An empty store answers errSecItemNotFound rather than an error of its own.
    EXPECT_EQ(store->copyPassword("WebDavEngine", "anna", &password), errSecItemNotFound);
    EXPECT_EQ(store->setPassword("first", "WebDavEngine", "anna"), errSecSuccess);
    EXPECT_EQ(store->setPassword("other", "FTPEngine", "anna"), errSecSuccess);
    // The pair WebDavEngine/anna exists already, so this call replaces the password;
    // FTPEngine/anna stays a separate item.
    EXPECT_EQ(store->setPassword("second", "WebDavEngine", "anna"), errSecSuccess);  // replaces

    // A new store object reads what the file holds.
    FileKeychainStore reread(folder());
    ASSERT_EQ(reread.copyPassword("WebDavEngine", "anna", &password), errSecSuccess);
    EXPECT_EQ(password, "second");
    ASSERT_EQ(reread.copyPassword("FTPEngine", "anna", &password), errSecSuccess);
    EXPECT_EQ(password, "other");
    // The same service with another account is a different item.
    EXPECT_EQ(reread.copyPassword("WebDavEngine", "bert", &password), errSecItemNotFound);

    // The folder must be owner-only (0700) and the store file owner read/write only (0600).
    EXPECT_EQ(mode(folder()), 0700u);
    EXPECT_EQ(mode(folder() / FileKeychainStore::kFileName), 0600u);

    EXPECT_EQ(reread.deletePassword("WebDavEngine", "anna"), errSecSuccess);
    // Deleting twice shows that the second call reports errSecItemNotFound instead of succeeding
    // silently.
    EXPECT_EQ(reread.deletePassword("WebDavEngine", "anna"), errSecItemNotFound);
    // The first store object also sees the deletion made through the second one.
    EXPECT_EQ(store->copyPassword("WebDavEngine", "anna", &password), errSecItemNotFound);

    // The NSError form reports a missing item in the OSStatus domain with the keychain's own
    // wording.
    NSError error;
    EXPECT_FALSE(store->passwordForService("WebDavEngine", "anna", &error));
    EXPECT_EQ(error.domain(), NSOSStatusErrorDomain);
    EXPECT_EQ(error.code(), errSecItemNotFound);
    EXPECT_EQ(error.localizedDescription(), "The specified item could not be found in the keychain.");
}

TEST_F(KeychainTest, AnOpenFolderIsMadePrivate) {
    fs::create_directories(folder());
    // The folder starts as 0741 (owner all, group read, others execute); the write must tighten it
    // to 0700.
    fs::permissions(folder(), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_exec);
    ASSERT_EQ(KeychainStore::defaultStore()->setPassword("s", "Box", "boxRefreshToken"), errSecSuccess);
    EXPECT_EQ(mode(folder()), 0700u);
}

// Four threads each write eight items under their own service S0 to S3, 32 items in all; all of
// them must survive the race.
TEST_F(KeychainTest, ConcurrentWritersLoseNoItem) {
    // Two store objects on one folder stand for two processes on one data root.
    FileKeychainStore first(folder());
    FileKeychainStore second(folder());
    std::vector<std::thread> writers;
    constexpr int kPerThread = 8;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            // Odd threads use the first store and even threads the second, so both objects write
            // at once.
            FileKeychainStore& store = t % 2 ? first : second;
            for (int i = 0; i < kPerThread; ++i)
                EXPECT_EQ(store.setPassword("p" + std::to_string(i), "S" + std::to_string(t), std::to_string(i)),
                          errSecSuccess);
        });
    }
    for (auto& writer : writers) writer.join();
    std::string password;
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < kPerThread; ++i) {
            ASSERT_EQ(first.copyPassword("S" + std::to_string(t), std::to_string(i), &password), errSecSuccess);
            EXPECT_EQ(password, "p" + std::to_string(i));
        }
    // No temporary file is left behind.
    int files = 0;
    // Counts the entries whose names do not contain ".XXX"; exactly two must remain.
    for (const auto& entry : fs::directory_iterator(folder())) files += entry.path().filename().string().find(".XXX") == std::string::npos;
    EXPECT_EQ(files, 2);  // the store and its lock
}

TEST_F(KeychainTest, AnUnreadableStoreIsSetAsideNeverWrittenOver) {
    struct Case {
        const char* name;
        std::string content;
    };
    // Each case holds content the store cannot use; the deep cases check that nesting is refused
    // before it is parsed.
    const Case cases[] = {
        {"truncated JSON", R"({"version":1,"items":[{"service":"Box","acc)"},
        {"wrong types", R"({"version":1,"items":[{"service":1,"account":"a","password":"p"}]})"},
        {"no item list", R"({"version":1})"},
        // Deeper than any store of ours: refused unread, whatever valid items it holds.
        {"nested too deep beside valid items",
         R"({"version":1,"deep":)" + std::string(100000, '[') + std::string(100000, ']') +
             R"(,"items":[{"service":"Box","account":"boxRefreshToken","password":"planted"}]})"},
        {"millions of open arrays", std::string(2'000'000, '[') + "]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is cleared for each case, so the set-aside copy is always the first one and
        // ends in ".unreadable-1".
        fs::remove_all(folder());
        fs::create_directories(folder());
        const fs::path file = folder() / FileKeychainStore::kFileName;
        std::ofstream(file) << c.content;
        FileKeychainStore store(folder());
        std::string password;
        // An unreadable file reads as an empty store.
        EXPECT_EQ(store.copyPassword("Box", "boxRefreshToken", &password), errSecItemNotFound);
        // The write succeeds, and the old content must be moved aside first, not overwritten.
        EXPECT_EQ(store.setPassword("new", "Box", "boxRefreshToken"), errSecSuccess);
        auto aside = SafeFile::read(fs::path(file.string() + ".unreadable-1"));
        ASSERT_TRUE(aside);
        // The set-aside copy must hold the original bytes exactly.
        EXPECT_EQ(*aside, c.content);
        ASSERT_EQ(store.copyPassword("Box", "boxRefreshToken", &password), errSecSuccess);
        EXPECT_EQ(password, "new");
    }
    Logging::flush();
    // The move must also be logged.
    EXPECT_TRUE(sink_->contains("is moved to"));
}

TEST_F(KeychainTest, ALinkInPlaceOfTheStoreIsNotFollowed) {
    fs::create_directories(folder());
    const fs::path target = dataRoot() / "elsewhere.json";
    std::ofstream(target) << R"({"version":1,"items":[{"service":"Box","account":"a","password":"planted"}]})";
    // The store file is a symlink to a file that holds a planted item.
    fs::create_symlink(target, folder() / FileKeychainStore::kFileName);
    FileKeychainStore store(folder());
    std::string password;
    // The planted item is not read through the link.
    EXPECT_EQ(store.copyPassword("Box", "a", &password), errSecItemNotFound);
    EXPECT_EQ(store.setPassword("mine", "Box", "a"), errSecSuccess);
    // Writing must leave the link's target unchanged.
    EXPECT_EQ(*SafeFile::read(target), R"({"version":1,"items":[{"service":"Box","account":"a","password":"planted"}]})");
}

// Once installed, the memory store is returned by defaultStore(), and failures can be switched on
// for reads, writes and deletes separately.
TEST_F(KeychainTest, TheMemoryStoreFailsOnRequest) {
    auto memory = std::make_shared<MemoryKeychainStore>();
    KeychainStore::setDefaultStoreForTesting(memory);
    auto store = KeychainStore::defaultStore();
    ASSERT_EQ(store.get(), memory.get());
    EXPECT_TRUE(store->setPasswordForService("t", "Expensify", "partnerUserId"));
    // Each call takes the status that later calls of that kind return; errSecSuccess turns the
    // failure off again.
    memory->failReads(errSecInteractionNotAllowed);
    memory->failWrites(errSecIO);
    memory->failDeletes(errSecIO);
    NSError error;
    EXPECT_FALSE(store->passwordForService("Expensify", "partnerUserId", &error));
    EXPECT_EQ(error.code(), errSecInteractionNotAllowed);
    EXPECT_FALSE(store->setPasswordForService("u", "Expensify", "partnerUserId", &error));
    EXPECT_EQ(error.code(), errSecIO);
    EXPECT_FALSE(store->deletePasswordForService("Expensify", "partnerUserId"));
    memory->failReads(errSecSuccess);
    EXPECT_EQ(store->passwordForService("Expensify", "partnerUserId"), "t");
    // The failed write and delete left the one stored item in place.
    EXPECT_EQ(memory->count(), 1u);
    // The memory store never creates the keychain file.
    EXPECT_FALSE(fs::exists(folder() / FileKeychainStore::kFileName));
}

}  // namespace
