/*
 * Tests check that dump_json writes text laid out like Python's json.dumps. That means ", " and ":
 * " separators, its escape rules, ASCII-only escaping by default, an optional indent, and floats
 * written as Python's repr writes them. Values are ordered_json, so keys come out in the order
 * they were inserted.
 */
#include "core/utils/json_text.hpp"

#include <gtest/gtest.h>

namespace orvex {
namespace {

using nlohmann::ordered_json;

TEST(JsonText, CompactAsciiUsesPythonSeparatorsAndEscapes) {
    ordered_json value = {
        {"url", "http://x/é"}, {"size", 10}, {"chunks", {1, 2}}, {"etag", nullptr}, {"ok", true}};
    EXPECT_EQ(
        dump_json(value),
        R"({"url": "http://x/\u00e9", "size": 10, "chunks": [1, 2], "etag": null, "ok": true})");
}

TEST(JsonText, EscapesCharactersLikePythonJson) {
    struct Case {
        std::string input;
        bool ascii_only;
        std::string expected;
    };
    const Case cases[] = {
        {"a\"b\\c", true, R"("a\"b\\c")"},
        {"\n\r\t\b\f\x01", true, R"("\n\r\t\b\f\u0001")"},
        {"\x7f", true, R"("\u007f")"},
        {"\x7f", false, "\"\x7f\""},
        {"مدير", true, R"("\u0645\u062f\u064a\u0631")"},
        {"مدير", false, "\"مدير\""},
        {"\U0001F600", true, R"("\ud83d\ude00")"},
        {"bad\xff", true, R"("bad\ufffd")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dump_json(c.input, {.ascii_only = c.ascii_only}), c.expected) << c.input;
    }
}

TEST(JsonText, IndentedFormPutsEachFieldOnItsOwnLine) {
    ordered_json rows = ordered_json::array();
    rows.push_back({{"name", "ملف, \"x\""}, {"size", 1.5}, {"tags", ordered_json::array()}});
    rows.push_back(ordered_json::object());
    // With an indent of 2, each element and field gets its own line, with no space left after a
    // comma. Empty containers stay inline as [] and {}.
    EXPECT_EQ(dump_json(rows, {.ascii_only = false, .indent = 2}),
              "[\n"
              "  {\n"
              "    \"name\": \"ملف, \\\"x\\\"\",\n"
              "    \"size\": 1.5,\n"
              "    \"tags\": []\n"
              "  },\n"
              "  {}\n"
              "]");
}

TEST(JsonText, FloatsMatchPythonRepr) {
    // Whole floats keep ".0". 1e16 switches to exponent form "1e+16", while 1700000000.25 keeps
    // every digit in plain form.
    EXPECT_EQ(dump_json(100.0), "100.0");
    EXPECT_EQ(dump_json(0.1), "0.1");
    EXPECT_EQ(dump_json(1e16), "1e+16");
    EXPECT_EQ(dump_json(1700000000.25), "1700000000.25");
}

}  // namespace
}  // namespace orvex
