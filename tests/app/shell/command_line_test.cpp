// What the program takes from its arguments and from instance messages.
#include <gtest/gtest.h>

#include "app/shell/command_line.hpp"

namespace orvex::app {
namespace {

using Args = std::vector<std::string>;
using Headers = std::map<std::string, std::string>;
using nlohmann::json;

TEST(CommandLine, FindsTheFirstArgumentThatBeginsWithHttp) {
    const std::vector<std::pair<Args, std::optional<std::string>>> cases{
        {{}, std::nullopt},
        {{"--tray"}, std::nullopt},
        {{"HTTP://example.org/a"}, std::nullopt},  // capitals are no link
        {{"--tray", "https://a/1", "http://b/2"}, "https://a/1"},
        {{"httpnonsense"}, "httpnonsense"},  // no link at all, still taken
    };
    for (const auto& [args, link] : cases) {
        EXPECT_EQ(find_link(args), link);
    }
    EXPECT_TRUE(wants_tray({"x", "--tray"}));
    EXPECT_FALSE(wants_tray({"--tray=1", "--TRAY"}));
}

TEST(CommandLine, ReadsInstanceMessages) {
    using Kind = InstanceRequest::Kind;
    struct Case {
        json message;
        std::optional<InstanceRequest> request;
    };
    const std::vector<Case> cases{
        {{{"cmd", "show"}, {"url", ""}}, InstanceRequest{}},
        {{{"cmd", "show"}}, InstanceRequest{}},
        {{{"cmd", "add"}, {"url", "https://x/a.iso"}},
         InstanceRequest{Kind::add, "https://x/a.iso", {}, ""}},
        {{{"cmd", "add"},
          {"url", "https://x/ملف.zip"},
          {"filename", "ملف.zip"},
          {"headers", {{"Referer", "https://x/"}, {"Accept", "*/*"}, {"Cookie", ""}}}},
         InstanceRequest{Kind::add, "https://x/ملف.zip", Headers{{"Referer", "https://x/"}},
                         "ملف.zip"}},
        {{{"cmd", "add"},
          {"url", "https://x/a"},
          {"headers", {{"COOKIE", "k=v"}, {"user-agent", "UA"}}}},
         InstanceRequest{Kind::add, "https://x/a", Headers{{"COOKIE", "k=v"}, {"user-agent", "UA"}},
                         ""}},
        {{{"cmd", "add"}, {"url", "https://x/a"}, {"headers", nullptr}},
         InstanceRequest{Kind::add, "https://x/a", {}, ""}},
        {{{"cmd", "video"}, {"url", "https://v/watch"}},
         InstanceRequest{Kind::video, "https://v/watch", {}, ""}},
        {{{"cmd", "add"}, {"url", ""}}, std::nullopt},
        {{{"cmd", "video"}}, std::nullopt},
        {{{"cmd", "quit"}, {"url", "https://x"}}, std::nullopt},
        {{{"url", "https://x"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_request(c.message), c.request) << c.message.dump();
    }
}

TEST(CommandLine, MessagesOfTheWrongShapeThrow) {
    for (const json& message :
         {json::array({1, 2}), json(7), json{{"cmd", 5}}, json{{"cmd", "add"}, {"url", 3}},
          json{{"cmd", "add"}, {"url", "https://x"}, {"headers", "Referer"}},
          json{{"cmd", "add"}, {"url", "https://x"}, {"headers", {{"Cookie", 1}}}}}) {
        EXPECT_THROW(read_request(message), json::type_error) << message.dump();
    }
}

}  // namespace
}  // namespace orvex::app
