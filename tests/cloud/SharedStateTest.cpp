// The process-wide Dropbox session and Box authorization, made from several threads at once (as
// auto-upload makes connectors off the main thread) while the main thread uses them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSUserDefaults.h"
#include "plugins/box/BoxEngine.h"
#include "plugins/dropbox/DropboxEngine.h"
#include "plugins/dropbox/DropboxSession.h"
#include "support/DataRoot.h"

namespace {

// Only the data root is needed, because the session and the authorization under test are
// process-wide.
class SharedStateTest : public folivo::test::DataRootTest {};

TEST_F(SharedStateTest, ConnectorsMadeOnManyThreadsShareOneSessionAndOneAuthorization) {
    // Both settings are in place before any engine exists. The callback scheme checked at the end
    // is "db-" followed by this key.
    NSUserDefaults::standardUserDefaults()->setObjectForKey(Value("key1"), "DropboxAppKey");
    NSUserDefaults::standardUserDefaults()->setObjectForKey(Value("box-id"), "BoxClientId");
    // One engine is made on this thread before the shared session is read and checked non-null.
    auto first = std::make_shared<DropboxEngine>();
    auto session = DropboxSession::shared();
    ASSERT_TRUE(session);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    // Six threads each make 200 pairs of connectors and check their roots, "/" for Dropbox and "0"
    // for Box. Meanwhile the reader polls both shared objects until it is stopped.
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                auto dropbox = std::make_shared<DropboxEngine>();
                auto box = std::make_shared<BoxEngine>();
                EXPECT_EQ(dropbox->rootDirectory()->engineObject().asString(), "/");
                EXPECT_EQ(box->rootDirectory()->engineObject().asString(), "0");
            }
        });
    }
    std::thread reader([&] {
        while (!stop) {
            (void)DropboxSession::shared()->isLinked();
            (void)BoxAuthorization::shared().isAuthorized();
        }
    });
    // The reader stops only after every maker thread has joined, so it polls for the whole run.
    // Afterwards the session must be the one read at the start.
    for (auto& thread : threads) thread.join();
    stop = true;
    reader.join();
    EXPECT_EQ(DropboxSession::shared(), session) << "a pending sign-in's session is never replaced by the same configuration";
    EXPECT_EQ(BoxAuthorization::shared().clientId(), "box-id");
    EXPECT_EQ(DropboxSession::shared()->callbackScheme(), "db-key1");
}

}  // namespace
