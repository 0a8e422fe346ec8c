// The reader of outside JSON with a bound on its nesting: the same value as an ordinary parse
// within the bound, nothing past it.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "Foundation/BoundedJSON.h"

namespace {

std::string nested(int depth, const std::string& inner = "") { return std::string(depth, '[') + inner + std::string(depth, ']'); }

TEST(BoundedJSONTest, ReadsWhatAnOrdinaryParseReadsWithinTheBound) {
    const std::string documents[] = {
        R"({"a":1,"b":[true,false,null,-2,3.5,18446744073709551615],"c":{"d":"\u00e9\n","e":{}},"f":[]})",
        R"({"same":1,"same":2,"other":{"same":[1],"same":[2,3]}})",
        R"(["x",{"k":[{"k":[{}]}]},[[],[[]]],""])",
        R"("text")",
        "42",
        "null",
        " [1, 2] ",
        nested(64),
        R"({"items":[{"service":"s"}],"x":)" + nested(62) + "}",
    };
    for (const std::string& text : documents) {
        SCOPED_TRACE(text.substr(0, 60));
        const auto read = parseBoundedJSON(text);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, nlohmann::json::parse(text));
    }
}

TEST(BoundedJSONTest, RefusesTextThatIsNotOneDocumentOrNestsPastTheBound) {
    const struct {
        const char* name;
        std::string text;
        int bound;
    } cases[] = {
        {"empty", "", 64},
        {"truncated", R"({"a":[1,2)", 64},
        {"trailing text", R"({"a":1} {"b":2})", 64},
        {"bad UTF-8", "[\"\xff\"]", 64},
        {"one array too deep", nested(65), 64},
        {"one object too deep", R"({"a":)" + nested(63, "{}") + "}", 64},
        {"deep beside valid members", R"({"items":[],"x":)" + nested(64) + R"(,"y":1})", 64},
        {"millions deep, never closed", std::string(2'000'000, '['), 64},
        {"a lower bound", nested(3), 2},
        {"no nesting allowed", "[]", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parseBoundedJSON(c.text, c.bound));
    }
    EXPECT_TRUE(parseBoundedJSON(nested(2), 2));
    EXPECT_EQ(parseBoundedJSON("7", 0), nlohmann::json(7));
}

}  // namespace
