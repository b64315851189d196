#pragma once
// Named loggers ("orvexdm", "orvexdm.engine", ...) that pass every record up to the root. The
// root drops records below its level (INFO) and hands the rest to its handlers, one record at a
// time under one lock; the rotating file handler is attached by setup_logging(). With no handler
// attached, records go nowhere.
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

namespace orvex {

enum class LogLevel { debug, info, warning, error, critical };

class Logger {
  public:
    explicit Logger(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }

    // `error`, when given, is written after the message as its trace (type and text).
    void log(LogLevel level, std::string_view message, std::exception_ptr error = nullptr) const;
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

struct LogRecord {
    std::chrono::system_clock::time_point time;
    LogLevel level = LogLevel::info;
    std::string logger;
    std::string message;
    std::exception_ptr error;
};

// Receives the records that pass the root's level. The root calls handle() with its lock held,
// so a handler sees one record at a time and must not log itself.
class LogHandler {
  public:
    virtual ~LogHandler() = default;
    virtual void handle(const LogRecord& record) = 0;
};

void add_log_handler(std::shared_ptr<LogHandler> handler);
void remove_log_handler(const std::shared_ptr<LogHandler>& handler);
void set_root_level(LogLevel level);
LogLevel root_level();

// "DEBUG", "INFO", "WARNING", "ERROR" or "CRITICAL".
const char* level_name(LogLevel level);

// The record as written to the log file, ending with a line break:
// "YYYY-MM-DD HH:MM:SS,mmm LEVEL logger: message" in local time, then the error's trace, if any.
std::string format_record(const LogRecord& record);

// The trace of an error, one line per exception, each ending with a line break:
// "Traceback: <type>: <what()>", then "Caused by: <type>: <what()>" for every exception nested
// inside it (std::nested_exception). Types are demangled C++ names; an exception that is no
// std::exception has its type only.
std::string format_trace(std::exception_ptr error);

// The readable C++ name of a type, as traces show it ("std::runtime_error").
std::string demangled_name(const std::type_info& type);

// The program's own logger, "orvexdm".
const Logger& program_log();

// Sets the root level to INFO and attaches the rotating file "orvexdm.log" in log_dir(). Called
// once at program start; later calls do nothing. Throws std::filesystem::filesystem_error when
// the log folder or file cannot be opened (the next call tries again).
void setup_logging();

}  // namespace orvex
