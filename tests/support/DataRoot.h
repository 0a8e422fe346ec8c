#pragma once
#include <filesystem>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace folivo::test {

// Gives each test a data root of its own in a temporary folder (Documents/, Library/…, tmp/), fresh
// user defaults read from that root, the locale en_US and the time zone UTC. Everything is put
// back when the test ends.
class DataRootTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    const std::filesystem::path& dataRoot() const { return root_; }

private:
    TempDir tempDir_;
    std::filesystem::path root_;
};

}  // namespace folivo::test
