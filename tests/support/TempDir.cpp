/*
 * Creates a uniquely named folder in the system temporary directory with mkdtemp, which fills in
 * the XXXXXX of the pattern in place, and removes the whole tree on destruction, ignoring errors.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace folivo::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "folivo-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path fixturesDir() { return FOLIVO_FIXTURES; }

}  // namespace folivo::test
