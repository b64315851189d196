#pragma once
// Named loggers ("orvexdm", "orvexdm.engine", ...) that pass every record up to the root. The
// root drops records below its level (INFO) and hands the rest to its handlers; the rotating
// file handler is attached by setup_logging(). With no handler attached, records go nowhere.
#include <exception>
#include <string>
#include <string_view>

namespace orvex {

enum class LogLevel { debug, info, warning, error, critical };

class Logger {
public:
    explicit Logger(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }

    // `error`, when given, is written after the message as its trace (type and text).
    void log(LogLevel level, std::string_view message,
             std::exception_ptr error = nullptr) const;
    void info(std::string_view message) const { log(LogLevel::info, message); }
    void warning(std::string_view message) const { log(LogLevel::warning, message); }
    void error(std::string_view message, std::exception_ptr e = nullptr) const {
        log(LogLevel::error, message, e);
    }
    void critical(std::string_view message, std::exception_ptr e = nullptr) const {
        log(LogLevel::critical, message, e);
    }

private:
    std::string name_;
};

}  // namespace orvex
