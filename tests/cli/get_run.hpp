#pragma once
// An orvexdm-get run as a child process, and reading what it left behind: its last printed line,
// the body bytes the fixture server sent it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "fixture_server.hpp"
#include "temp_dir.hpp"

namespace orvex::test {

// orvexdm-get started in `cwd`, with its standard error in `stderr_path` and its standard output
// beside it in `stderr_path` + ".out".
inline ChildProcess start_get(const std::vector<std::string>& args,
                              const std::filesystem::path& cwd, const std::string& stderr_path) {
    std::vector<std::string> argv{ORVEXDM_GET};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildOptions options;
    options.cwd = cwd;
    options.out = Stream::file(stderr_path + ".out");
    options.err = Stream::file(stderr_path);
    return ChildProcess(std::move(argv), std::move(options));
}

inline std::string last_line(std::string text) {
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    const auto nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
}

inline std::int64_t body_bytes(const std::vector<RequestRecord>& requests) {
    return std::accumulate(
        requests.begin(), requests.end(), std::int64_t{0},
        [](std::int64_t sum, const RequestRecord& r) { return sum + r.body_bytes_sent; });
}

// orvexdm-get run in a fresh folder against a fresh fixture server.
class GetTest : public testing::Test {
  protected:
    // Runs to the end; returns the exit status (-1 when it did not exit normally). The server's
    // log is complete when it returns.
    int run(const std::vector<std::string>& args) {
        const int status = exit_code(start(args).wait());
        EXPECT_TRUE(server.wait_until_idle());
        return status;
    }
    ChildProcess start(const std::vector<std::string>& args) {
        return start_get(args, dir.path(), err_path());
    }
    std::string err_path() const { return dir.file("stderr.txt"); }
    std::string err_text() const { return read_text(err_path()); }
    std::string out_text() const { return read_text(err_path() + ".out"); }

    FixtureServer server;
    TempDir dir;
};

}  // namespace orvex::test
