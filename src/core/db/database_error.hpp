#pragma once
// A failure reported by SQLite: its primary result code (SQLITE_BUSY, SQLITE_FULL,
// SQLITE_NOTADB, ...) and its message.
#include <stdexcept>
#include <string>

namespace orvex {

class DatabaseError : public std::runtime_error {
  public:
    DatabaseError(int code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    int code() const noexcept { return code_; }

  private:
    int code_;
};

}  // namespace orvex
