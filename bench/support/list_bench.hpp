#pragma once
// What the window benchmarks share: a database filled with a long list, the GUI thread's CPU
// time per tick, and the report line of a series of ticks.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/db/database.hpp"
#include "core/manager/cookie_seal.hpp"
#include "core/manager/download_rows.hpp"
#include "core/manager/item.hpp"

namespace orvex::bench {

inline double cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// `count` items in every resting status, written straight into the database; the queued ones
// have a start time far ahead, so none of them starts.
inline void fill(const std::filesystem::path& db_path, const std::filesystem::path& key,
                 int count) {
    Database db(db_path);
    CookieSeal seal(key);
    const Status statuses[] = {Status::completed, Status::paused, Status::error, Status::queued};
    std::lock_guard guard(db.lock());
    db.prepare("BEGIN").step();
    for (int i = 0; i < count; ++i) {
        Item item;
        item.filename = "file-" + std::to_string(i) + ".bin";
        item.url = "https://downloads.example.org/pub/" + item.filename;
        item.dest_dir = "/tmp/orvex-bench";
        item.size = 100'000'000 + i;
        item.downloaded = i * 1000;
        item.status = statuses[i % 4];
        item.scheduled_at = 4'000'000'000.0;
        item.added_at = 1'797'000'000.0 + i;
        item.queue_order = i;
        insert_download_row(db, seal, item);
    }
    db.prepare("COMMIT").step();
}

// The CPU time of each of `ticks` calls of `tick` (given the tick's number).
inline std::vector<double> timed(int ticks, const std::function<void(int)>& tick) {
    std::vector<double> times;
    for (int i = 0; i < ticks; ++i) {
        const double start = cpu_ms();
        tick(i);
        times.push_back(cpu_ms() - start);
    }
    return times;
}

inline void report(const char* name, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("%-44s median %7.2f ms   worst %7.2f ms   (%zu ticks)\n", name,
                times[times.size() / 2], times.back(), times.size());
}

}  // namespace orvex::bench
