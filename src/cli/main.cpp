// orvexdm-get: the download engine on the command line, for scripts, servers and benchmarks.
#include <malloc.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

#include "cli/get_options.hpp"
#include "cli/progress_line.hpp"
#include "cli/terminal_password.hpp"
#include "core/engine/errors.hpp"
#include "core/engine/http_client.hpp"
#include "core/engine/job.hpp"
#include "core/engine/probe.hpp"
#include "core/engine/rate_limiter.hpp"
#include "core/log/log.hpp"

namespace orvex::cli {
namespace {

struct Settings {
    std::string url;
    std::string output;
    int connections = 8;
    std::int64_t rate = 0;
    std::string sha256;
    int max_retries = 6;
    double retry_delay = 1.0;
    Headers headers;
    std::string proxy;
    std::string ca_certificate;
    SignIn sign_in;
    std::int64_t min_free_bytes = 0;
    bool quiet = false;
    bool verbose = false;
};

// Writes the progress line and log records to stderr without tearing each other apart.
class Console {
  public:
    explicit Console(bool live) : live_(live) {}

    void progress(const std::string& line) {
        std::lock_guard guard(mutex_);
        std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
        std::fflush(stderr);
        shown_ = true;
    }

    void line(const std::string& text) {
        std::lock_guard guard(mutex_);
        end_progress();
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
    }

    bool live() const { return live_; }

  private:
    void end_progress() {
        if (shown_) {
            std::fputs("\r\x1b[K", stderr);
            shown_ = false;
        }
    }

    bool live_;
    bool shown_ = false;
    std::mutex mutex_;
};

// The engine's warnings and errors go to stderr: this tool does not write into the GUI's log
// folder.
class StderrLog : public LogHandler {
  public:
    explicit StderrLog(Console& console) : console_(console) {}
    void handle(const LogRecord& record) override {
        console_.line(std::string(level_name(record.level)) + " " + record.logger + ": " +
                      record.message);
    }

  private:
    Console& console_;
};

int parse_command_line(int argc, char** argv, Settings& s) {
    CLI::App app(
        "Downloads one file over HTTP or HTTPS into a part file beside the destination, "
        "over several connections when the server honours byte ranges. An interrupted "
        "download resumes when the same command runs again.",
        "orvexdm-get");
    std::string rate_text;
    std::vector<std::string> header_texts;
    std::string user_text;
    app.add_option("URL", s.url, "the link to download")->required();
    app.add_option("-o,--output", s.output,
                   "destination file (replaced when it exists), or an existing folder for the "
                   "probed file name (default: the probed file name in the current folder); a "
                   "file of the probed name that exists already is never replaced: the download "
                   "fails with \"error:the file exists\" instead");
    app.add_option("-x,--connections", s.connections, "parallel connections, 1..32")
        ->check(CLI::Range(1, 32))
        ->default_val(8);
    CLI::Option* rate_option = app.add_option(
        "--limit-rate", rate_text,
        "bytes per second, at least 1, with K/M/G suffixes (1K = 1024); 0 means no limit");
    app.add_option("--sha256", s.sha256, "expected SHA-256 of the file (64 hex digits)");
    app.add_option("--max-retries", s.max_retries, "retries of a failing connection")
        ->check(CLI::NonNegativeNumber)
        ->default_val(6);
    app.add_option("--retry-delay", s.retry_delay,
                   "first back-off wait in seconds, doubled up "
                   "to 20 s")
        ->check(CLI::NonNegativeNumber)
        ->default_val(1.0);
    app.add_option("-H,--header", header_texts,
                   "extra request header \"Name: value\" (repeatable)");
    app.add_option("--proxy", s.proxy, "proxy URL (http://, https://, socks5://, socks5h://)");
    app.add_option("--ca-certificate", s.ca_certificate,
                   "PEM file of CA certificates to trust for HTTPS besides the system's")
        ->check(CLI::ExistingFile);
    CLI::Option* user_option = app.add_option(
        "-u,--user", user_text,
        "USER[:PASSWORD] to sign in with (HTTP Basic or Digest, as the server asks), sent to "
        "the link's host and port only; without a password it is asked for on the terminal");
    app.add_flag("--netrc", s.sign_in.netrc,
                 "take the user and password for the host from ~/.netrc (--user comes first)");
    app.add_option("--netrc-file", s.sign_in.netrc_file, "like --netrc, with this file")
        ->check(CLI::ExistingFile);
    std::int64_t min_free_mb = 0;
    app.add_option("--min-free-mb", min_free_mb,
                   "free space to leave on the destination's volume, in MiB (0 = off)")
        ->check(CLI::NonNegativeNumber)
        ->default_val(0);
    app.add_flag("-q,--quiet", s.quiet, "no progress line and no summary");
    app.add_flag("-v,--verbose", s.verbose, "also show the engine's informational records");
    app.footer(exit_status_help());
    try {
        app.parse(argc, argv);
        if (rate_option->count() > 0) {
            const auto rate = parse_rate(rate_text);
            if (!rate) {
                throw CLI::ValidationError("--limit-rate", "not a rate: " + rate_text);
            }
            s.rate = *rate;
        }
        for (const std::string& text : header_texts) {
            auto header = parse_header(text);
            if (!header) {
                // The text is not echoed: it may hold line breaks.
                throw CLI::ValidationError(
                    "--header",
                    "expected \"Name: value\" with a token for a name and no line break");
            }
            s.headers.push_back(std::move(*header));
        }
        if (!s.sign_in.netrc_file.empty()) {
            s.sign_in.netrc = true;
        }
        if (user_option->count() > 0) {
            const std::optional<UserOption> user = parse_user(user_text);
            if (!user) {
                throw CLI::ValidationError("--user", "expected USER or USER:PASSWORD");
            }
            s.sign_in.user = user->user;
            if (user->password) {
                s.sign_in.password = *user->password;
            } else if (auto typed =
                           ask_password("Enter host password for user '" + user->user + "':")) {
                s.sign_in.password = std::move(*typed);
            } else {
                throw CLI::ValidationError(
                    "--user",
                    "no password given, and no terminal to ask for it on; give "
                    "USER:PASSWORD or use --netrc");
            }
        }
        if (!s.sha256.empty() && !is_sha256_hex(s.sha256)) {
            throw CLI::ValidationError("--sha256", "expected 64 hexadecimal digits");
        }
        if (!is_delay(s.retry_delay)) {
            throw CLI::ValidationError("--retry-delay", "expected a number of seconds, 0 or more");
        }
        const std::optional<std::int64_t> min_free = mib_to_bytes(min_free_mb);
        if (!min_free) {
            throw CLI::ValidationError("--min-free-mb", "too large");
        }
        s.min_free_bytes = *min_free;
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {
            return app.exit(e);  // --help
        }
        std::fprintf(stderr, "orvexdm-get: %s\n", e.what());
        return kExitUsage;
    }
    return -1;
}

// Redraws the progress line twice a second until cancelled.
asio::awaitable<void> show_progress(Console& console, const std::unique_ptr<Job>& job) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        timer.expires_after(std::chrono::milliseconds(500));
        co_await timer.async_wait(asio::use_awaitable);
        if (job) {
            console.progress(progress_line(job->downloaded(), job->size(), job->speed(), job->eta(),
                                           job->active_connections()));
        }
    }
}

asio::awaitable<std::string> download(const Settings& s, HttpClient& client,
                                      std::shared_ptr<RateLimiter> limiter,
                                      std::unique_ptr<Job>& job) {
    JobOptions options;
    options.connections = s.connections;
    options.headers = s.headers;
    options.sign_in = s.sign_in;
    options.limiter = std::move(limiter);
    options.client = &client;
    options.max_retries = s.max_retries;
    options.retry_base_delay = Seconds(s.retry_delay);
    options.min_free_bytes = s.min_free_bytes;
    options.expected_sha256 = s.sha256;
    std::filesystem::path dest = s.output;
    const bool into_folder =
        dest.empty() || std::filesystem::is_directory(dest) || !dest.has_filename();
    if (into_folder) {
        std::string url = s.url;
        Headers headers = s.headers;
        SignIn sign_in = s.sign_in;
        FileInfo info =
            co_await probe(client, std::move(url), std::move(headers), std::move(sign_in));
        dest /= info.filename;
        // The server chose this name: never let it replace a file (as curl -OJ refuses to).
        if (std::filesystem::exists(std::filesystem::symlink_status(dest))) {
            throw DownloadError("the file exists: " + dest.string() +
                                " (give it with -o to replace it)");
        }
        options.info = std::move(info);
    }
    job = std::make_unique<Job>(s.url, dest.string(), std::move(options));
    co_return co_await job->run();
}

// What the same command will do after a pause.
std::string pause_note(const Job* job) {
    if (job != nullptr && std::filesystem::exists(job->meta_path())) {
        return "paused: run the same command again to resume";
    }
    if (job != nullptr && job->downloaded() > 0) {
        return "paused: this download cannot resume (no byte ranges), the same command starts it "
               "again from the first byte";
    }
    return "paused: the same command starts the download again";
}

int run(const Settings& s) {
    Console console(!s.quiet && ::isatty(STDERR_FILENO) == 1);
    auto log_sink = std::make_shared<StderrLog>(console);
    set_root_level(s.verbose ? LogLevel::info : LogLevel::warning);
    add_log_handler(log_sink);

    asio::io_context loop;
    std::unique_ptr<HttpClient> client;
    try {
        client = make_client(loop.get_executor(), s.proxy, kInactivityTimeout, s.connections,
                             Trust{.ca_file = {}, .extra_ca_file = s.ca_certificate});
    } catch (const HttpFailure& e) {
        std::fprintf(stderr, "orvexdm-get: --ca-certificate: %s\n", e.what());
        remove_log_handler(log_sink);
        return kExitUsage;
    }
    auto limiter = std::make_shared<RateLimiter>(s.rate);
    std::unique_ptr<Job> job;
    std::string result;
    std::exception_ptr failure;
    int caught_signal = 0;

    asio::cancellation_signal cancel;
    asio::cancellation_signal stop_progress;
    // A closed terminal (SIGHUP) or a reader of stderr gone (SIGPIPE) pauses like SIGTERM.
    asio::signal_set signals(loop, SIGINT, SIGTERM);
    signals.add(SIGHUP);
    signals.add(SIGPIPE);
    std::function<void(const std::error_code&, int)> on_signal = [&](const std::error_code& ec,
                                                                     int signo) {
        if (ec) {
            return;
        }
        if (caught_signal != 0) {
            // Asked twice: stop now, without waiting for the pause to finish. The part file
            // stays; the metadata holds the positions of its last save.
            std::_Exit(128 + signo);
        }
        caught_signal = signo;
        cancel.emit(asio::cancellation_type::terminal);  // pause: the job saves its state
        signals.async_wait(on_signal);
    };
    signals.async_wait(on_signal);

    asio::co_spawn(
        loop, download(s, *client, limiter, job),
        asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e, std::string path) {
            failure = e;
            stop_progress.emit(asio::cancellation_type::terminal);
            result = std::move(path);
            signals.cancel();
            client->close();
        }));
    if (console.live()) {
        asio::co_spawn(loop, show_progress(console, job),
                       asio::bind_cancellation_slot(stop_progress.slot(), asio::detached));
    }
    loop.run();
    remove_log_handler(log_sink);

    if (!failure) {
        if (!s.quiet) {
            console.line("saved " + result);
        }
        return kExitOk;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const DownloadError& e) {
        console.line(e.error_string());
        return exit_status_for(e.code());
    } catch (const std::system_error& e) {
        if (e.code() == asio::error::operation_aborted && caught_signal != 0) {
            console.line(pause_note(job.get()));
            return 128 + caught_signal;
        }
        console.line(std::string("error:") + e.what());
    } catch (const std::exception& e) {
        console.line(std::string("error:") + e.what());
    }
    return kExitOther;
}

}  // namespace
}  // namespace orvex::cli

int main(int argc, char** argv) {
    // Transfers come and go with every piece; with glibc's default 128 KiB top pad the heap is
    // grown and trimmed hundreds of times per GiB and each time its pages fault in again (a
    // third of the CPU time of a fast download here). Growing it in larger steps avoids that.
    mallopt(M_TOP_PAD, 16 * 1024 * 1024);
    orvex::cli::Settings settings;
    const int status = orvex::cli::parse_command_line(argc, argv, settings);
    orvex::cli::hide_user_passwords(argc, argv);
    if (status >= 0) {
        return status;
    }
    return orvex::cli::run(settings);
}
