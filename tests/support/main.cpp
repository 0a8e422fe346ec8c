#include <gtest/gtest.h>

// One entry for every test binary: the thread that runs the tests is the app's main thread.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
