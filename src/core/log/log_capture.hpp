#pragma once
// Keeps every record that reaches the root while it lives; tests use it to look at what a piece
// of code logged.
#include <memory>
#include <mutex>
#include <vector>

#include "core/log/log.hpp"

namespace orvex {

class LogCapture {
  public:
    LogCapture() : sink_(std::make_shared<Sink>()) { add_log_handler(sink_); }
    ~LogCapture() { remove_log_handler(sink_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // A copy of the records so far, oldest first.
    std::vector<LogRecord> records() const {
        std::lock_guard guard(sink_->mutex);
        return sink_->records;
    }

  private:
    struct Sink : LogHandler {
        void handle(const LogRecord& record) override {
            std::lock_guard guard(mutex);
            records.push_back(record);
        }
        mutable std::mutex mutex;
        std::vector<LogRecord> records;
    };
    std::shared_ptr<Sink> sink_;
};

}  // namespace orvex
