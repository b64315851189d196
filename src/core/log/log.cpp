#include "core/log/log.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <typeinfo>
#include <vector>

#include "core/log/rotating_file.hpp"
#include "core/paths/paths.hpp"

namespace orvex {
namespace {

struct Root {
    std::mutex mutex;
    std::atomic<LogLevel> level{LogLevel::info};
    std::vector<std::shared_ptr<LogHandler>> handlers;
};

Root& root() {
    // Never destroyed: threads that are still running while the process exits may log.
    static Root* instance = new Root;
    return *instance;
}

void append_trace(std::string& out, std::exception_ptr error, const char* label) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        out += label;
        out += demangled_name(typeid(e));
        out += ": ";
        out += e.what();
        out += '\n';
        if (const auto* nested = dynamic_cast<const std::nested_exception*>(&e)) {
            if (nested->nested_ptr()) {
                append_trace(out, nested->nested_ptr(), "Caused by: ");
            }
        }
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        out += label;
        out += type ? demangled_name(*type) : "unknown exception";
        out += '\n';
    }
}

}  // namespace

std::string demangled_name(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> plain(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && plain ? plain.get() : type.name();
}

void Logger::log(LogLevel level, std::string_view message, std::exception_ptr error) const {
    Root& r = root();
    if (level < r.level.load()) {
        return;
    }
    LogRecord record{std::chrono::system_clock::now(), level, name_, std::string(message), error};
    std::lock_guard guard(r.mutex);
    for (const auto& handler : r.handlers) {
        try {
            handler->handle(record);
        } catch (const std::exception& e) {
            // Logging must never break the caller; say so where someone may see it.
            std::fprintf(stderr, "logging error: %s\n", e.what());
        }
    }
}

void add_log_handler(std::shared_ptr<LogHandler> handler) {
    std::lock_guard guard(root().mutex);
    root().handlers.push_back(std::move(handler));
}

void remove_log_handler(const std::shared_ptr<LogHandler>& handler) {
    std::lock_guard guard(root().mutex);
    std::erase(root().handlers, handler);
}

void set_root_level(LogLevel level) {
    root().level.store(level);
}

LogLevel root_level() {
    return root().level.load();
}

const char* level_name(LogLevel level) {
    switch (level) {
        case LogLevel::debug:
            return "DEBUG";
        case LogLevel::info:
            return "INFO";
        case LogLevel::warning:
            return "WARNING";
        case LogLevel::error:
            return "ERROR";
        case LogLevel::critical:
            return "CRITICAL";
    }
    return "INFO";
}

std::string format_trace(std::exception_ptr error) {
    std::string out;
    if (error) {
        append_trace(out, error, "Traceback: ");
    }
    return out;
}

std::string format_record(const LogRecord& record) {
    using namespace std::chrono;
    auto since_epoch = record.time.time_since_epoch();
    auto whole = duration_cast<seconds>(since_epoch);
    if (whole > since_epoch) {
        whole -= seconds(1);
    }
    auto millis = duration_cast<milliseconds>(since_epoch - whole).count();
    std::time_t t = whole.count();
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d,%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    std::string line = stamp;
    line += ' ';
    line += level_name(record.level);
    line += ' ';
    line += record.logger;
    line += ": ";
    line += record.message;
    line += '\n';
    line += format_trace(record.error);
    return line;
}

void setup_logging() {
    static std::mutex once;
    static bool done = false;
    std::lock_guard guard(once);
    if (done) {
        return;
    }
    set_root_level(LogLevel::info);
    add_log_handler(std::make_shared<RotatingFileHandler>(log_dir() / "orvexdm.log"));
    done = true;
}

const Logger& program_log() {
    static const Logger kLogger("orvexdm");
    return kLogger;
}

}  // namespace orvex
