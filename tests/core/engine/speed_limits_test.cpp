// A download's own speed limit nested inside the shared one, measured in the bytes each job took
// from the network, sampled while the downloads run against the fixture server. Each case lasts
// over ten seconds. (The bytes the server has sent run ahead of these by what the kernel's socket
// buffers hold, which grow during a transfer: that is no byte the limiter has let through.)
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/http_client.hpp"
#include "core/engine/job.hpp"
#include "core/engine/rate_limiter.hpp"
#include "fixture_server.hpp"
#include "temp_dir.hpp"

namespace orvex {
namespace {

// The least share of a limit a download must reach over ten seconds.
constexpr double kFloor = 0.9;

using Clock = std::chrono::steady_clock;
using test::FixtureServer;

constexpr std::int64_t kMiB = 1048576;
constexpr std::chrono::seconds kMeasured{10};

// Bytes each download has received, by path, at one moment.
struct Sample {
    Clock::time_point at;
    std::map<std::string, std::int64_t> received;
    bool all_running = true;  // no download had finished: each shared limit still shared
};

struct Download {
    std::string path;
    std::int64_t own_limit = 0;  // bytes per second; 0: none
    std::int64_t expected = 0;   // the rate it gets; 0: no more than its own limit
};

struct LimitCase {
    std::string name;
    std::int64_t shared_limit = 0;
    std::vector<Download> downloads;
    bool shared_used = false;  // the downloads together get the shared limit
};

class SpeedLimitTest : public testing::TestWithParam<LimitCase> {
  protected:
    // Runs every download of the case at once, two connections each, under one shared limiter;
    // samples the server until the first of them ends.
    std::vector<Sample> run_case(const LimitCase& c) {
        auto shared = std::make_shared<RateLimiter>(c.shared_limit);
        asio::io_context loop;
        std::unique_ptr<HttpClient> client = make_client(loop.get_executor());
        std::vector<std::unique_ptr<Job>> jobs;
        std::atomic<int> running{0};
        for (const Download& d : c.downloads) {
            // Long enough for the measured span at the highest rate it can get, and a little more.
            const std::int64_t most =
                d.own_limit > 0 ? std::min(d.own_limit, c.shared_limit) : c.shared_limit;
            server.add_file(d.path, most * (kMeasured.count() + 2), 4);
            JobOptions o;
            o.client = client.get();
            o.connections = 2;
            o.limiter = shared;
            o.rate_limit = d.own_limit;
            jobs.push_back(std::make_unique<Job>(server.url(d.path), dir.file(d.path), o));
            ++running;
            asio::co_spawn(loop, jobs.back()->run(), [&](std::exception_ptr e, std::string) {
                EXPECT_FALSE(e);
                --running;
            });
        }
        std::vector<Sample> samples;
        samples.push_back({Clock::now(), {}});  // nothing sent yet
        std::thread runner([&] { loop.run(); });
        while (running == static_cast<int>(jobs.size())) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            Sample s{Clock::now(), {}};
            for (std::size_t i = 0; i < jobs.size(); ++i) {
                s.received[c.downloads[i].path] = jobs[i]->downloaded();
            }
            s.all_running = running == static_cast<int>(jobs.size());
            samples.push_back(std::move(s));
        }
        runner.join();
        return samples;
    }

    FixtureServer server;
    test::TempDir dir;
};

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

TEST_P(SpeedLimitTest, EachLimitHoldsOverTenSecondsAndInEverySecond) {
    const LimitCase& c = GetParam();
    std::vector<Sample> samples = run_case(c);
    std::erase_if(samples, [](const Sample& s) { return !s.all_running; });
    ASSERT_FALSE(samples.empty());

    // From the first sample that saw a byte of any download, over at least ten seconds.
    auto total = [](const Sample& s) {
        std::int64_t sum = 0;
        for (const auto& [path, n] : s.received) {
            sum += n;
        }
        return sum;
    };
    std::size_t first = 0;
    while (first < samples.size() && total(samples[first]) == 0) {
        ++first;
    }
    std::size_t last = first;
    while (last < samples.size() && samples[last].at - samples[first].at < kMeasured) {
        ++last;
    }
    ASSERT_LT(last, samples.size()) << "a download ended before ten seconds had passed";
    const double span = seconds(samples[last].at - samples[first].at);
    auto rate_of = [&](const std::function<std::int64_t(const Sample&)>& bytes) {
        return static_cast<double>(bytes(samples[last]) - bytes(samples[first])) / span;
    };
    // No span of at most one second, the start included, above 110% of `limit`.
    auto worst_second = [&](const std::function<std::int64_t(const Sample&)>& bytes) {
        std::int64_t worst = 0;
        std::size_t from = 0;
        for (std::size_t to = 0; to < samples.size(); ++to) {
            while (samples[to].at - samples[from].at > std::chrono::seconds(1)) {
                ++from;
            }
            worst = std::max(worst, bytes(samples[to]) - bytes(samples[from]));
        }
        return worst;
    };

    for (const Download& d : c.downloads) {
        SCOPED_TRACE(d.path);
        auto received = [&](const Sample& s) {
            auto it = s.received.find(d.path);
            return it == s.received.end() ? std::int64_t{0} : it->second;
        };
        const double rate = rate_of(received);
        // Never above a limit by more than 1%. Below it only the machine's load can hold a
        // download back (a loaded CI machine fell 1.8% short), so the floor catches a limiter
        // that throttles too hard, not a busy machine.
        if (d.expected > 0) {
            EXPECT_LE(rate, static_cast<double>(d.expected) * 1.01) << rate << " bytes/s";
            EXPECT_GE(rate, static_cast<double>(d.expected) * kFloor) << rate << " bytes/s";
        }
        if (d.own_limit > 0) {
            EXPECT_LE(rate, static_cast<double>(d.own_limit) * 1.01) << rate << " bytes/s";
            EXPECT_LE(worst_second(received), d.own_limit + d.own_limit / 10);
        }
    }
    const double together = rate_of(total);
    EXPECT_LE(together, static_cast<double>(c.shared_limit) * 1.01) << together << " bytes/s";
    if (c.shared_used) {
        EXPECT_GE(together, static_cast<double>(c.shared_limit) * kFloor) << together << " bytes/s";
    }
    EXPECT_LE(worst_second(total), c.shared_limit + c.shared_limit / 10);
}

INSTANTIATE_TEST_SUITE_P(
    Nested, SpeedLimitTest,
    testing::Values(LimitCase{"OwnBelowShared", 8 * kMiB, {{"/own.bin", 4 * kMiB, 4 * kMiB}}},
                    LimitCase{
                        "SharedBelowOwn", 4 * kMiB, {{"/shared.bin", 8 * kMiB, 4 * kMiB}}, true},
                    // Both at once: the limited download keeps to its own limit while the two
                    // together use the whole shared one.
                    LimitCase{"BothHoldTogether",
                              6 * kMiB,
                              {{"/limited.bin", 2 * kMiB, 0}, {"/free.bin", 0, 0}},
                              true}),
    [](const testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

}  // namespace
}  // namespace orvex
