#pragma once
// The log file handler: appends each record whole to one file and keeps at most three older
// files beside it ("name.1" newest .. "name.3" oldest).
#include <cstdint>
#include <filesystem>

#include "core/log/log.hpp"
#include "core/utils/posix_io.hpp"

namespace orvex {

class RotatingFileHandler : public LogHandler {
  public:
    static constexpr std::uintmax_t kMaxBytes = 1'000'000;
    static constexpr int kBackups = 3;

    // Opens (creating) `file` for appending. Throws std::filesystem::filesystem_error.
    explicit RotatingFileHandler(std::filesystem::path file);
    RotatingFileHandler(const RotatingFileHandler&) = delete;
    RotatingFileHandler& operator=(const RotatingFileHandler&) = delete;

    // Rotates first when the file's size on disk plus the record's length in bytes would reach
    // kMaxBytes (an empty file is never rotated), then appends the record in one write.
    void handle(const LogRecord& record) override;

  private:
    void open_file();
    void follow_rotation();
    void rotate();

    std::filesystem::path file_;
    UniqueFd fd_;
};

}  // namespace orvex
