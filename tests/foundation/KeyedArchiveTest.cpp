// Keyed archives of a set of URLs: what the app writes reads back (here and in Python's plistlib),
// what Python writes in that shape reads here, and damaged or foreign bytes are refused, never
// followed out of bounds, never made into many times their size, never read in more than one pass.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "Foundation/NSKeyedArchiver.h"
#include "Foundation/SafeFile.h"
#include "support/KeyedArchiveFiles.h"
#include "support/TempDir.h"

namespace folivo::test {
namespace {

const std::set<std::string> kArchiveURLs{"x-objectstore://A1B2/Document/p1", "x-objectstore://A1B2/Document/p22",
                                  "file:///tmp/some%20file.pdf"};

std::string runArchivePython(const std::string& script, const std::filesystem::path& file) {
    const std::filesystem::path scriptFile = file.parent_path() / "script.py";
    std::ofstream(scriptFile) << script;
    const std::string command = "/usr/bin/python3 " + scriptFile.string() + " " + file.string();
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// A binary property list of raw objects: each given as its bytes, refs one byte, offsets one byte.
std::string rawBinaryPlist(const std::vector<std::string>& objects, uint8_t top = 0) {
    std::string out = "bplist00";
    std::vector<uint8_t> offsets;
    for (const auto& object : objects) {
        offsets.push_back(static_cast<uint8_t>(out.size()));
        out += object;
    }
    const auto table = static_cast<uint8_t>(out.size());
    for (auto offset : offsets) out.push_back(static_cast<char>(offset));
    out.append(6, '\0');
    out.push_back(1);
    out.push_back(1);
    for (uint64_t v : {uint64_t(objects.size()), uint64_t(top), uint64_t(table)})
        for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    return out;
}

TEST(KeyedArchiveTest, WhatIsWrittenReadsBackHereAndInPython) {
    // As many documents as a store may hold pending, with short names: what reading may make
    // leaves room for them.
    std::set<std::string> many;
    for (int i = 0; i < 14000; ++i) many.insert("x-objectstore://S/Document/p" + std::to_string(i));
    for (const auto& urls : {kArchiveURLs, std::set<std::string>{}, many}) {
        const std::string data = NSKeyedArchiver::archivedDataWithURLSet(urls);
        std::string reason;
        auto read = NSKeyedUnarchiver::unarchiveURLSetWithData(data, &reason);
        ASSERT_TRUE(read) << reason;
        EXPECT_EQ(*read, urls);

        TempDir dir;
        const auto file = dir.path() / "pending";
        std::ofstream(file, std::ios::binary) << data;
        const std::string listed = runArchivePython(
            "import plistlib, sys\n"
            "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
            "assert d['$archiver'] == 'NSKeyedArchiver' and d['$version'] == 100000\n"
            "o = d['$objects']\n"
            "root = o[d['$top']['root'].data]\n"
            "assert o[root['$class'].data]['$classname'] in ('NSSet', 'NSMutableSet')\n"
            "for u in sorted(o[o[m.data]['NS.relative'].data] for m in root['NS.objects']): print(u)\n",
            file);
        std::string expected;
        for (const auto& url : urls) expected += url + "\n";
        EXPECT_EQ(listed, expected);
    }
}

TEST(KeyedArchiveTest, AnArchiveWrittenByPythonReads) {
    TempDir dir;
    const auto file = dir.path() / "pending";
    runArchivePython(
        "import plistlib, sys\n"
        "from plistlib import UID\n"
        "objs = ['$null', {'$class': UID(6), 'NS.objects': [UID(2), UID(4)]},\n"
        "        {'$class': UID(7), 'NS.base': UID(0), 'NS.relative': UID(3)}, 'x-objectstore://S/Document/p7',\n"
        "        {'$class': UID(7), 'NS.base': UID(0), 'NS.relative': UID(5)}, 'x-objectstore://S/Document/p9',\n"
        "        {'$classname': 'NSSet', '$classes': ['NSSet', 'NSObject']},\n"
        "        {'$classname': 'NSURL', '$classes': ['NSURL', 'NSObject']}]\n"
        "d = {'$archiver': 'NSKeyedArchiver', '$version': 100000, '$top': {'root': UID(1)}, '$objects': objs}\n"
        "open(sys.argv[1], 'wb').write(plistlib.dumps(d, fmt=plistlib.FMT_BINARY))\n",
        file);
    std::ifstream in(file, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), {});
    std::string reason;
    auto read = NSKeyedUnarchiver::unarchiveURLSetWithData(data, &reason);
    ASSERT_TRUE(read) << reason;
    EXPECT_EQ(*read, (std::set<std::string>{"x-objectstore://S/Document/p7", "x-objectstore://S/Document/p9"}));
}

// A few bytes of references may name one long text many times over: it is made once.
TEST(KeyedArchiveTest, ALongTextNamedByManyMembersReadsOnce) {
    TempDir dir;
    const auto file = dir.path() / "pending";
    runArchivePython(
        "import plistlib, sys\n"
        "from plistlib import UID\n"
        "url = 'x-objectstore://S/Document/p' + '7' * (1 << 20)\n"
        "members = [{'$class': UID(1504), 'NS.base': UID(0), 'NS.relative': UID(2)} for _ in range(1500)]\n"
        "objs = ['$null', {'$class': UID(1503), 'NS.objects': [UID(3 + i) for i in range(1500)]}, url] + members + [\n"
        "        {'$classname': 'NSSet', '$classes': ['NSSet', 'NSObject']},\n"
        "        {'$classname': 'NSURL', '$classes': ['NSURL', 'NSObject']}]\n"
        "d = {'$archiver': 'NSKeyedArchiver', '$version': 100000, '$top': {'root': UID(1)}, '$objects': objs}\n"
        "open(sys.argv[1], 'wb').write(plistlib.dumps(d, fmt=plistlib.FMT_BINARY))\n",
        file);
    std::ifstream in(file, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), {});
    ASSERT_LT(data.size(), NSKeyedUnarchiver::kMaximumBytes);
    std::string reason;
    auto read = NSKeyedUnarchiver::unarchiveURLSetWithData(data, &reason);
    ASSERT_TRUE(read) << reason;
    EXPECT_EQ(*read, std::set<std::string>{"x-objectstore://S/Document/p" + std::string(1 << 20, '7')});
}

TEST(KeyedArchiveTest, DamagedAndForeignBytesAreRefused) {
    const std::string good = NSKeyedArchiver::archivedDataWithURLSet(kArchiveURLs);
    const auto withByte = [&](size_t fromEnd, char value) {
        std::string bad = good;
        bad[bad.size() - fromEnd] = value;
        return bad;
    };
    std::string deep;
    std::vector<std::string> chain;
    for (int i = 0; i < 40; ++i) chain.push_back(std::string("\xA1") + char(i + 1));
    chain.push_back(std::string(1, '\x00'));
    struct Case {
        std::string name;
        std::string data;
    };
    const std::vector<Case> cases{
        {"empty", ""},
        {"not a property list", "hello, world, this is certainly no property list at all"},
        {"an XML property list", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>"},
        {"cut short", good.substr(0, good.size() / 2)},
        {"offset size zero", withByte(26, 0)},
        {"reference size nine", withByte(25, 9)},
        {"top object past the count", withByte(9, 0x7f)},
        {"offset table past the end", withByte(1, char(0xf0))},
        {"an array that holds itself", rawBinaryPlist({std::string("\xA1\x00", 2)})},
        {"a reference past the objects", rawBinaryPlist({std::string("\xA1\x05", 2)})},
        {"nested past the depth limit", rawBinaryPlist(chain)},
        {"a text running past its bounds", rawBinaryPlist({std::string("\x5F\x10\xFF", 3) + "abc"})},
        {"a dictionary that is no archive", rawBinaryPlist({std::string("\xD0", 1)})},
        {"an array at the root", rawBinaryPlist({std::string("\xA0", 1)})},
    };
    for (const auto& c : cases) {
        std::string reason;
        EXPECT_FALSE(NSKeyedUnarchiver::unarchiveURLSetWithData(c.data, &reason)) << c.name;
        EXPECT_FALSE(reason.empty()) << c.name;
    }
    // Bytes past the limit are refused before anything is read.
    std::string huge = good;
    huge.resize(NSKeyedUnarchiver::kMaximumBytes + 1, '\0');
    EXPECT_FALSE(NSKeyedUnarchiver::unarchiveURLSetWithData(huge));
}

TEST(KeyedArchiveTest, ArchivesOfOtherShapesAreRefused) {
    TempDir dir;
    const auto file = dir.path() / "pending";
    struct Case {
        std::string name;
        std::string objects;  // Python list of the archive's objects; the root is UID(1)
    };
    const std::vector<Case> cases{
        {"an array, not a set", "['$null', {'$class': UID(2), 'NS.objects': []}, {'$classname': 'NSArray', '$classes': ['NSArray']}]"},
        {"a member that is not a URL", "['$null', {'$class': UID(3), 'NS.objects': [UID(2)]}, 'text', {'$classname': 'NSSet'}]"},
        {"a URL with a base",
         "['$null', {'$class': UID(5), 'NS.objects': [UID(2)]}, {'$class': UID(4), 'NS.base': UID(3), 'NS.relative': UID(3)}, "
         "'a/b', {'$classname': 'NSURL'}, {'$classname': 'NSSet'}]"},
        {"a URL that is not well formed",
         "['$null', {'$class': UID(5), 'NS.objects': [UID(2)]}, {'$class': UID(4), 'NS.base': UID(0), 'NS.relative': UID(3)}, "
         "'not a url', {'$classname': 'NSURL'}, {'$classname': 'NSSet'}]"},
        {"a UID past the objects", "['$null', {'$class': UID(9), 'NS.objects': []}]"},
    };
    for (const auto& c : cases) {
        runArchivePython("import plistlib, sys\nfrom plistlib import UID\n"
                  "d = {'$archiver': 'NSKeyedArchiver', '$version': 100000, '$top': {'root': UID(1)}, '$objects': " +
                      c.objects + "}\nopen(sys.argv[1], 'wb').write(plistlib.dumps(d, fmt=plistlib.FMT_BINARY))\n",
                  file);
        std::ifstream in(file, std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)), {});
        ASSERT_FALSE(data.empty()) << c.name;
        std::string reason;
        EXPECT_FALSE(NSKeyedUnarchiver::unarchiveURLSetWithData(data, &reason)) << c.name;
    }
}


// Reads the archive in a process of its own and hands back what it read, one URL a line, or
// "refused"; nothing when the reading has not ended within `limit`.
std::optional<std::string> readApart(const std::string& data, std::chrono::seconds limit) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const auto urls = NSKeyedUnarchiver::unarchiveURLSetWithData(data);
        std::string out = urls ? "" : "refused";
        if (urls)
            for (const auto& url : *urls) out += url + "\n";
        SafeFile::writeAll(fds[1], out);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (child > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd ready{fds[0], POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) break;
        char buffer[4096];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            ended = n == 0;
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    if (!ended) return std::nullopt;
    return out;
}

// Whatever names it, what reading makes stays within a few times the file's size: one array given
// many object numbers is one container named twice, and containers laid over one another in the
// file use up the budget.
TEST(KeyedArchiveTest, ArchivesThatWouldMakeFarMoreThanTheyHoldAreRefused) {
    using B = BinaryPlistBuilder;
    struct Case {
        const char* name;
        std::function<std::size_t(B&)> more;
    };
    const Case cases[] = {
        {"one array of 20,000 references given 100 numbers", oneArrayGivenManyNumbers(20000, 100)},
        {"a dictionary starting at every byte of one run",
         [](B& p) {
             // Each 0xDE byte starts a dictionary of 14 entries whose keys and values are all
             // object 0xDEDE, a number.
             const std::size_t run = p.add(std::string(0xDEDE + 64, '\xDE'));
             std::vector<std::size_t> dictionaries;
             while (p.count() < 0xDEDE) dictionaries.push_back(p.name(run, dictionaries.size()));
             p.add(B::integer(0));
             return p.add(p.array(dictionaries));
         }},
    };
    for (const auto& c : cases) {
        const std::string data = urlSetArchive({.more = c.more});
        ASSERT_LT(data.size(), NSKeyedUnarchiver::kMaximumBytes / 4) << c.name;
        std::string reason;
        EXPECT_FALSE(NSKeyedUnarchiver::unarchiveURLSetWithData(data, &reason)) << c.name;
        EXPECT_FALSE(reason.empty()) << c.name;
    }
    EXPECT_EQ(NSKeyedUnarchiver::unarchiveURLSetWithData(urlSetArchive({})), std::set<std::string>{URLSetArchive().url});
}

// Every member of the set may name one URL dictionary of a hundred thousand keys: reading looks
// into it once, not once for each member, or a file of a few megabytes takes minutes.
TEST(KeyedArchiveTest, OneWideDictionaryNamedByEveryMemberIsReadInOnePass) {
    const std::string data = urlSetArchive({.refSize = 3, .members = 900'000, .keysBeforeURL = 99'900});
    ASSERT_LE(data.size(), NSKeyedUnarchiver::kMaximumBytes);
    EXPECT_EQ(readApart(data, std::chrono::seconds(60)), URLSetArchive().url + "\n");
}

}  // namespace
}  // namespace folivo::test
