// orvexdm-get's transfer options seen from the other end: what the fixture server receives (the
// extra headers, the proxy's request form, the number of attempts) and what the run takes (the
// time a rate limit imposes, the space a free-space floor refuses).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "cli/get_options.hpp"
#include "core/engine/disk.hpp"
#include "fixture_server.hpp"
#include "get_run.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::body_bytes;
using test::Fault;
using test::GetTest;
using test::last_line;

constexpr std::int64_t kMiB = 1048576;

// Large enough for four pieces of the smallest size the engine plans.
constexpr std::int64_t kFourPieces = 2 * kMiB;

std::size_t probes(const std::vector<test::RequestRecord>& requests) {
    return static_cast<std::size_t>(std::count_if(
        requests.begin(), requests.end(), [](const auto& r) { return r.range == "bytes=0-0"; }));
}

TEST_F(GetTest, ExtraHeadersReachTheProbeAndEveryPiece) {
    server.add_file("/h.bin", kFourPieces, 51);
    // Without -o the command probes for the name itself; with -o the download probes.
    const std::vector<std::vector<std::string>> cases{{}, {"-o", "named.bin"}};
    for (const auto& output : cases) {
        server.clear_log();
        std::vector<std::string> args = output;
        args.insert(args.end(), {"-q", "-x", "4", "-H", "X-Token: abc", "-H",
                                 "Referer: http://127.0.0.1/page", server.url("/h.bin")});
        const std::string name = output.empty() ? "h.bin" : output[1];

        ASSERT_EQ(run(args), 0) << name << ": " << err_text();
        EXPECT_EQ(sha256_file(dir.file(name)), test::content_sha256(kFourPieces, 51)) << name;
        const auto requests = server.requests_for("/h.bin");
        EXPECT_EQ(probes(requests), 1u) << name;
        EXPECT_GE(requests.size(), 5u) << name << ": the probe and four pieces";
        for (const auto& r : requests) {
            const std::string request = name + " " + r.range.value_or("");
            EXPECT_EQ(r.header("X-Token").value_or("(none)"), "abc") << request;
            EXPECT_EQ(r.header("Referer").value_or("(none)"), "http://127.0.0.1/page") << request;
        }
    }
}

TEST_F(GetTest, EveryRequestGoesThroughTheProxy) {
    server.add_file("/p.bin", kFourPieces, 52);
    // The host does not exist: only the proxy can answer.
    const std::string link = "http://files.invalid/p.bin";

    ASSERT_EQ(run({"-q", "-x", "4", "-o", "p.bin", "--proxy", server.url(""), link}), 0)
        << err_text();
    EXPECT_EQ(sha256_file(dir.file("p.bin")), test::content_sha256(kFourPieces, 52));
    const auto requests = server.requests_for("/p.bin");
    EXPECT_GE(requests.size(), 5u) << "the probe and four pieces";
    for (const auto& r : requests) {
        EXPECT_EQ(r.target, link);
    }
}

TEST_F(GetTest, TheRateLimitHoldsForAllConnectionsTogether) {
    const std::int64_t rate = kMiB;
    server.add_file("/r.bin", kFourPieces, 53);
    const auto started = std::chrono::steady_clock::now();

    ASSERT_EQ(run({"-q", "-x", "4", "--limit-rate", "1M", "-o", "r.bin", server.url("/r.bin")}), 0)
        << err_text();

    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(sha256_file(dir.file("r.bin")), test::content_sha256(kFourPieces, 53));
    ASSERT_GE(server.requests_for("/r.bin").size(), 5u) << "the probe and four pieces";
    // A lower bound only: a loaded machine makes the run longer, never shorter. Four connections
    // each held to the rate would take a quarter of the time; the limit's burst and the bytes
    // in flight are far less than the second of margin.
    EXPECT_GE(took, std::chrono::seconds(kFourPieces / rate - 1));
}

TEST_F(GetTest, MaxRetriesDecidesWhetherAFailingServerIsWaitedOut) {
    const int failures = 2;
    const struct {
        int max_retries;
        int status;
    } cases[] = {
        {0, cli::exit_status_for("network")},
        {failures - 1, cli::exit_status_for("network")},
        {failures, cli::kExitOk},
        {failures + 3, cli::kExitOk},
    };
    for (const auto& c : cases) {
        const std::string path = "/m" + std::to_string(c.max_retries) + ".bin";
        server.add_file(path, 100000, 54);
        // The probe is answered; the single piece then fails `failures` times.
        server.add_faults(path, {Fault::none(), Fault::status_code(503).repeat(failures)});

        const int status = run({"-q", "-x", "1", "--retry-delay", "0", "--max-retries",
                                std::to_string(c.max_retries), server.url(path)});

        ASSERT_EQ(status, c.status) << c.max_retries << ": " << err_text();
        const auto attempts = static_cast<std::size_t>(std::min(c.max_retries, failures) + 1);
        EXPECT_EQ(server.requests_for(path).size(), 1 + attempts) << c.max_retries;
        if (c.status == cli::kExitOk) {
            EXPECT_EQ(sha256_file(dir.file(path.substr(1))), test::content_sha256(100000, 54));
        } else {
            EXPECT_EQ(last_line(err_text()), "network:HTTP 503") << c.max_retries;
        }
    }
}

TEST_F(GetTest, MinFreeSpaceAboveWhatTheVolumeHoldsFailsBeforeWriting) {
    const std::int64_t volume_mib =
        static_cast<std::int64_t>(fs::space(dir.path()).capacity) / kMiB;
    const struct {
        std::int64_t min_free_mb;
        int status;
    } cases[] = {
        {volume_mib + 1, cli::exit_status_for("space")},
        {1, cli::kExitOk},
    };
    for (const auto& c : cases) {
        server.clear_log();
        const std::string mib = std::to_string(c.min_free_mb);
        server.add_file("/f" + mib, 300000, 55);

        ASSERT_EQ(run({"-q", "-o", "f.bin", "--min-free-mb", mib, server.url("/f" + mib)}),
                  c.status)
            << mib << ": " << err_text();

        if (c.status == cli::kExitOk) {
            EXPECT_EQ(sha256_file(dir.file("f.bin")), test::content_sha256(300000, 55));
            continue;
        }
        EXPECT_EQ(last_line(err_text()).rfind("space:", 0), 0u) << err_text();
        // Only the probe's one byte was asked for, and nothing was left on disk.
        EXPECT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(body_bytes(server.requests()), 1);
        for (const char* name : {"f.bin", "f.bin.orvexpart", "f.bin.orvexmeta"}) {
            EXPECT_FALSE(fs::exists(dir.file(name))) << name;
        }
    }
}

}  // namespace
}  // namespace orvex
