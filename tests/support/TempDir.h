#pragma once
#include <filesystem>

namespace folivo::test {

// A fresh folder under the system's temporary directory, removed with everything in it when the
// object goes. Each test that touches files gets its own.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The folder of small checked-in fixtures (images, PDFs, store files).
std::filesystem::path fixturesDir();

}  // namespace folivo::test
