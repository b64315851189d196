#pragma once
// The engine thread of a Manager: its event loop, the shared HTTP client, the scheduler and the
// download tasks. This header keeps asio out of the files that include it.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/engine/file_info.hpp"
#include "core/engine/http_headers.hpp"
#include "core/engine/sign_in.hpp"

namespace orvex {

class EngineThreadHost;
class Job;

class EngineThread {
  public:
    explicit EngineThread(EngineThreadHost& host);
    ~EngineThread();
    EngineThread(const EngineThread&) = delete;
    EngineThread& operator=(const EngineThread&) = delete;

    // Starts the thread "orvexdm-engine" and waits up to `wait` for it to be ready.
    void start(std::chrono::milliseconds wait);
    bool started() const;

    // On the engine thread: cancels the scheduler, gives every run the reason "reschedule" and
    // cancels it, waits for the runs and closes the client. The caller waits up to `wait`.
    void shutdown(std::chrono::milliseconds wait);
    // Stops the loop and waits up to `wait` for the thread; true when it ended.
    bool join(std::chrono::milliseconds wait);

    // Thread-safe: cancels the run `serial` on the engine thread, if it still runs.
    void post_cancel(std::uint64_t serial);

    // Thread-safe: gives the running `job` its new connections on the engine thread.
    void post_connections(std::shared_ptr<Job> job, int connections);

    // Thread-safe: copies the pieces of item `id`'s run on the engine thread for the manager.
    void post_piece_copy(std::int64_t id);

    // The probe, run on the engine thread; the caller waits up to `wait`. Fails with the
    // probe's error, or TimeoutError.
    FileInfo probe(std::string url, Headers headers, SignIn sign_in,
                   std::chrono::milliseconds wait);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvex
