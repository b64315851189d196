// Reading requests and the values of options: what is accepted, and what is refused with which
// code.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/rpc/option_values.hpp"
#include "core/rpc/request.hpp"
#include "core/rpc/rpc_fault.hpp"
#include "temp_dir.hpp"

namespace orvex::rpc {
namespace {

namespace fs = std::filesystem;

int fault_code(const std::function<void()>& action) {
    try {
        action();
    } catch (const RpcFault& fault) {
        return fault.code();
    }
    return 0;
}

TEST(RequestTest, ReadsACallAndRefusesWhatIsNoRequest) {
    const Call call = read_call(nlohmann::json::parse(
        R"({"jsonrpc":"2.0","id":"q","method":"aria2.tellActive","params":["token:s"]})"));
    EXPECT_EQ(call.id, "q");
    EXPECT_EQ(call.method, "aria2.tellActive");
    EXPECT_EQ(call.params, nlohmann::json::array({"token:s"}));
    EXPECT_EQ(read_call(nlohmann::json::parse(R"({"method":"m"})")).params,
              nlohmann::json::array());

    for (const char* text : {R"([1])", R"({"id":1})", R"({"method":5})",
                             R"({"method":"m","params":{"a":1}})", R"("text")"}) {
        SCOPED_TRACE(text);
        const nlohmann::json request = nlohmann::json::parse(text);
        EXPECT_EQ(fault_code([&] { read_call(request); }), kFaultInvalidRequest);
    }
    for (const char* text : {"{", "", "[1,", "{\"method\":\"m\"} trailing", "\xff"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(fault_code([&] { read_json(text); }), kFaultParse);
    }
}

TEST(RequestTest, ReadsAGetQuery) {
    // params: base64 of ["token:s",0,2]
    const nlohmann::json request =
        query_request("method=aria2.tellWaiting&id=7&params=WyJ0b2tlbjpzIiwwLDJd");
    EXPECT_EQ(request["method"], "aria2.tellWaiting");
    EXPECT_EQ(request["id"], "7");
    EXPECT_EQ(request["params"], nlohmann::json::parse(R"(["token:s",0,2])"));
    // The same base64 sent percent-encoded, as browsers write "=" and "+".
    EXPECT_EQ(query_request("method=m&params=WyJ0b2tlbjpzIiwwLDJd%3D%3D")["params"],
              request["params"]);

    for (const char* query : {"method=m&params=%%", "method=m&params=!!!!", "method=m&params=ew"}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(fault_code([&] { query_request(query); }), kFaultParse);
    }
    EXPECT_EQ(query_decode("a+b%2Fc"), "a b/c");
    EXPECT_EQ(query_decode("%2"), std::nullopt);
    EXPECT_EQ(base64_decode("aGk"), "hi");
    EXPECT_EQ(base64_decode("a"), std::nullopt);
}

TEST(OptionValuesTest, NumbersBytesAndBooleans) {
    EXPECT_EQ(option_integer("split", "16", 1, 32), 16);
    EXPECT_EQ(option_integer("split", 4, 1, 32), 4);
    EXPECT_EQ(option_bytes("limit", "0"), 0);
    EXPECT_EQ(option_bytes("limit", "500K"), 500 * 1024);
    EXPECT_EQ(option_bytes("limit", "2m"), 2 * 1024 * 1024);
    EXPECT_EQ(option_bytes("limit", 300), 300);
    EXPECT_TRUE(option_bool("pause", "true"));
    EXPECT_FALSE(option_bool("pause", false));

    const std::vector<std::function<void()>> refused = {
        [] { option_integer("split", "0", 1, 32); },
        [] { option_integer("split", "33", 1, 32); },
        [] { option_integer("split", "4x", 1, 32); },
        [] { option_integer("split", 1.5, 1, 32); },
        [] { option_bytes("limit", "-1"); },
        [] { option_bytes("limit", "1G"); },
        [] { option_bytes("limit", "99999999999999999M"); },
        [] { option_bool("pause", "yes"); },
    };
    for (std::size_t i = 0; i < refused.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fault_code(refused[i]), kFaultRefused);
    }
}

TEST(OptionValuesTest, HeadersAndChecksums) {
    const auto headers = option_headers(nlohmann::json::array({"Cookie: a=b", "X-Token:  t1 "}));
    EXPECT_EQ(headers, (std::map<std::string, std::string>{{"Cookie", "a=b"}, {"X-Token", "t1"}}));
    EXPECT_EQ(option_headers("Referer: http://h/").at("Referer"), "http://h/");
    for (const char* bad : {"no colon", ": empty name", "Bad Name: v", "A: b\r\nInjected: c"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(fault_code([&] { option_headers(bad); }), kFaultRefused);
    }

    const std::string digest(64, 'A');
    EXPECT_EQ(option_sha256("SHA-256=" + digest), std::string(64, 'a'));
    for (const std::string& bad :
         {"md5=" + std::string(32, 'a'), "sha-256=" + std::string(63, 'a'),
          "sha-256=" + std::string(63, 'a') + "g", "sha-1=" + std::string(40, 'a')}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(fault_code([&] { option_sha256(bad); }), kFaultRefused);
    }
}

TEST(OptionValuesTest, FoldersStayInsideTheDownloadRoot) {
    test::TempDir temp;
    const fs::path root = temp / "downloads";
    fs::create_directories(root / "films");
    fs::create_directories(temp / "elsewhere");
    fs::create_directory_symlink(temp / "elsewhere", root / "link-out");
    const fs::path real_root = fs::canonical(root);

    EXPECT_EQ(confined_folder(root.string(), root), real_root);
    EXPECT_EQ(confined_folder("films", root), real_root / "films");
    EXPECT_EQ(confined_folder((root / "new" / "deeper").string(), root),
              real_root / "new" / "deeper");
    EXPECT_EQ(confined_folder((root / "films" / ".." / "films").string(), root),
              real_root / "films");

    for (const std::string& escape :
         {std::string("/etc"), std::string(".."), std::string("films/../../elsewhere"),
          (temp / "downloads-sibling").string(), std::string("link-out"),
          std::string("link-out/sub"), std::string("")}) {
        SCOPED_TRACE(escape);
        EXPECT_EQ(fault_code([&] { confined_folder(escape, root); }), kFaultRefused);
    }
}

}  // namespace
}  // namespace orvex::rpc
