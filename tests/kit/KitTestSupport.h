#pragma once
// Shared by the connector-kit tests: a data root, the fake service on 127.0.0.1 with its request
// log, and waiting on the main run loop.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSString+PercentEncoding.h"
#include "Network/URLClient.h"
#include "support/DataRoot.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

class FakeServiceTest : public folivo::test::DataRootTest {
protected:
    void SetUp() override {
        DataRootTest::SetUp();
        port_ = folivo::test::ServerProcess::freePort();
        std::string error;
        ASSERT_TRUE(server_.start({FOLIVO_FAKESERVICES, "--service", "box", "--port", std::to_string(port_), "--root",
                                   fakeRoot().string()},
                                  port_, (dir_.path() / "fake.log").string(), &error))
            << error;
    }
    void TearDown() override {
        RunLoop::main().runUntilBackgroundWorkEnds();
        RunLoop::main().runUntilIdle();
        server_.stop();
        DataRootTest::TearDown();
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::filesystem::path fakeRoot() const { return dir_.path() / "fake"; }

    // The paths the fake was asked for, in order.
    std::vector<std::string> requestedPaths() const {
        std::vector<std::string> paths;
        std::ifstream log(fakeRoot() / "requests.jsonl");
        for (std::string line; std::getline(log, line);) paths.push_back(nlohmann::json::parse(line)["path"].get<std::string>());
        return paths;
    }
    std::size_t countOf(const std::string& path) const {
        const auto paths = requestedPaths();
        return static_cast<std::size_t>(std::count(paths.begin(), paths.end(), path));
    }
    // Every byte the fake received (bodies included), for looking for what must not have been sent.
    std::string bodyOf(int number) const {
        std::ifstream in(fakeRoot() / "bodies" / std::to_string(number), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void setSwitch(const std::string& name, const std::string& value) {
        URLClient client;
        bool done = false;
        URLClientHandlers handlers;
        handlers.completion = [&](const URLClientResult&) { done = true; };
        client.start(URLClientRequest(NSURLRequest(*NSURL::URLWithString(base() + "/_switch/" + name + "?value=" + value))), handlers);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return done; }, 30));
    }
    // A switch that holds JSON text (a token with a NUL is "\u0000…"), sent escaped.
    void setJSONSwitch(const std::string& name, const nlohmann::json& value) {
        setSwitch(name, NSStringPercentEncoding::stringByAddingPercentEncodingWithAllowedCharacters(value.dump(), NSURLCharacterSet::URLUnreserved));
    }
    static bool waitFor(const std::function<bool()>& done) { return RunLoop::main().runUntil(done, 30); }

    folivo::test::TempDir dir_;
    folivo::test::ServerProcess server_;
    int port_ = 0;
};
