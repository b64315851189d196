// libcurl's multi-socket interface on an asio event loop. curl tells us which descriptors to
// watch (socket callback) and when to call it back (timer callback); we wait on them with
// stream_descriptor/steady_timer and hand events back with curl_multi_socket_action, never from
// inside a curl callback. Body bytes go straight to a body sink when the caller fetches into one;
// otherwise they are joined into blocks of up to BLOCK bytes, and a transfer whose reader falls
// behind is paused in curl instead of buffering without bound.
#include "core/engine/http_client.hpp"

#include <algorithm>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/error.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <iterator>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "core/engine/constants.hpp"
#include "core/engine/curl_failure.hpp"
#include "core/engine/curl_handles.hpp"
#include "core/engine/tls_setup.hpp"

namespace orvex {
namespace detail {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kConnectTimeout{15000};
constexpr long kMaxRedirects = 20;
// curl's receive buffer, which is also the block a sink is given at most: a share of a
// client-wide budget, so that few connections read and write in large blocks (fewer system calls
// per byte) and many connections do not multiply the memory. 64 KiB at least: the 16 KiB default
// halves throughput.
constexpr std::size_t kReceiveBudget = 2 * 1024 * 1024;
constexpr std::size_t kMinReceiveBuffer = 64 * 1024;
constexpr std::size_t kMaxReceiveBuffer = 256 * 1024;
// curl takes no smaller receive buffer.
constexpr std::size_t kCurlMinReceiveBuffer = 1024;
// Rounds of curl calls a pass spends on TLS records already read ahead (each call takes at least
// one record of every connection that holds one).
constexpr int kTlsDrainRounds = 32;
// The gathering blocks of a client's sinks, in all (at least one block).
constexpr std::size_t kStageBudget = 512 * 1024;
// Bytes buffered per transfer before curl is told to stop reading it (it reads again at half
// that): a share of a client-wide budget, so that many connections do not multiply the memory
// (the kernel's socket buffers hold the rest), within bounds that keep pauses rare. A transfer
// thus holds at most about kMaxHighWater plus a receive buffer.
constexpr std::size_t kBufferBudget = 2 * 1024 * 1024;
constexpr std::size_t kMinHighWater = 128 * 1024;
constexpr std::size_t kMaxHighWater = 256 * 1024;

Clock::duration ticks(Seconds s) {
    return std::chrono::duration_cast<Clock::duration>(s);
}

std::string seconds_text(Seconds s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", s.count());
    return buf;
}

[[noreturn]] void throw_cancelled() {
    throw asio::system_error(asio::error::operation_aborted);
}

// A wake-up for one waiting task: notify() ends the current (or next) wait early.
class Event {
  public:
    explicit Event(const asio::any_io_executor& ex) : timer_(ex) {}

    void notify() {
        fired_ = true;
        timer_.cancel();
    }

    // True when notified, false when `deadline` passed first. A cancelled task gets
    // operation_aborted.
    asio::awaitable<bool> wait_until(Clock::time_point deadline) {
        if (!fired_) {
            timer_.expires_at(deadline);
            asio::error_code ec;
            co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            auto state = co_await asio::this_coro::cancellation_state;
            if (state.cancelled() != asio::cancellation_type::none) {
                throw_cancelled();
            }
            if (!fired_ && !ec) {
                co_return false;
            }
        }
        fired_ = false;
        co_return true;
    }

  private:
    asio::steady_timer timer_;
    bool fired_ = false;
};

struct Block {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
};

}  // namespace

class Transfer;

class ClientCore : public std::enable_shared_from_this<ClientCore> {
  public:
    ClientCore(asio::any_io_executor ex, std::string proxy_url, Seconds timeout_s, int conns,
               Trust trust, Schemes allowed)
        : executor(std::move(ex)),
          proxy(std::move(proxy_url)),
          ca_file(std::move(trust.ca_file)),
          protocols(allowed == Schemes::https_only ? "https" : "http,https"),
          timeout(timeout_s),
          connections(std::max(1, conns)),
          max_total(std::max(2 * connections, 16)),
          receive_buffer(std::clamp(kReceiveBudget / std::size_t(connections), kMinReceiveBuffer,
                                    kMaxReceiveBuffer)),
          curl_timer_(executor) {
        ensure_curl_global();
        if (!trust.extra_ca_file.empty()) {
            if (!curl_uses_openssl()) {
                throw HttpFailure(HttpFailureKind::tls,
                                  "extra CA certificates need libcurl built with OpenSSL");
            }
            extra_certificates = std::make_unique<ExtraCertificates>(trust.extra_ca_file);
        }
        tune_tls = curl_uses_openssl();
        tls_setup.extra_certificates = extra_certificates.get();
        if (tune_tls && ca_file.empty()) {
            tls_setup.ca_folder = default_ca_folder();
        }
        std::string scheme = proxy.substr(0, proxy.find(':'));
        std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        tls_setup.read_ahead = tune_tls && scheme != "https";
        share.reset(curl_share_init());
        if (!share) {
            throw HttpFailure(HttpFailureKind::other, "curl_share_init failed");
        }
        // The client lives on one thread: the share needs no locks.
        curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        multi.reset(curl_multi_init());
        if (!multi) {
            throw HttpFailure(HttpFailureKind::other, "curl_multi_init failed");
        }
        curl_multi_setopt(multi.get(), CURLMOPT_SOCKETFUNCTION, &ClientCore::on_socket);
        curl_multi_setopt(multi.get(), CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi.get(), CURLMOPT_TIMERFUNCTION, &ClientCore::on_timer);
        curl_multi_setopt(multi.get(), CURLMOPT_TIMERDATA, this);
        curl_multi_setopt(multi.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS, long(max_total));
        curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, long(connections));
        curl_multi_setopt(multi.get(), CURLMOPT_PIPELINING, long(CURLPIPE_NOTHING));
        defaults = {{"User-Agent", std::string(DEFAULT_UA)},
                    {"Accept", "*/*"},
                    {"Accept-Encoding", "identity"}};
    }

    ~ClientCore() { close(); }

    void close();

    // Waits for one of the `max_total` transfer slots (curl itself would queue without limit).
    asio::awaitable<void> acquire_slot();
    void release_slot();

    // One event from the loop to curl, then the bookkeeping curl's answer calls for.
    void action(curl_socket_t fd, int events);

    std::size_t high_water() const {
        return std::clamp(kBufferBudget / std::size_t(std::max(active_, 1)), kMinHighWater,
                          kMaxHighWater);
    }

    // Blocks of `receive_buffer` bytes that gather a sink's bytes during one pass of the loop:
    // they are empty between passes, so a few serve every transfer. A pass for curl's timer
    // touches every transfer, so their number is bounded: null when all are in use.
    std::unique_ptr<char[]> take_stage() {
        if (!free_stages_.empty()) {
            std::unique_ptr<char[]> stage = std::move(free_stages_.back());
            free_stages_.pop_back();
            return stage;
        }
        if (stages_out_ * receive_buffer >= kStageBudget) {
            return nullptr;
        }
        ++stages_out_;
        return std::make_unique_for_overwrite<char[]>(receive_buffer);
    }
    void put_stage(std::unique_ptr<char[]> stage) {
        if (stage) {
            free_stages_.push_back(std::move(stage));
        }
    }

    // Lets curl take, in this pass, what each TLS connection holds that curl has not taken yet:
    // read ahead of the socket, those bytes wake no wait on it.
    void drain_tls();

    void add(Transfer* t) { transfers_.push_back(t); }
    void forget(Transfer* t) {
        std::erase(transfers_, t);
        std::erase(dirty_, t);
    }
    void mark_dirty(Transfer* t) {
        if (std::find(dirty_.begin(), dirty_.end(), t) == dirty_.end()) {
            dirty_.push_back(t);
        }
    }

    asio::any_io_executor executor;
    std::string proxy;
    std::string ca_file;                                    // empty: the system's CAs
    std::unique_ptr<ExtraCertificates> extra_certificates;  // trusted besides; null: none
    bool tune_tls = false;  // curl's TLS contexts are OpenSSL's, set up by set_up_tls_context
    TlsSetup tls_setup;
    // TLS sessions of all transfers. Declared before `multi`, so that it outlives every handle.
    ShareHandle share;
    const char* protocols;  // curl's list, for the first address and every redirect
    Seconds timeout;
    int connections;
    int max_total;
    std::size_t receive_buffer;
    Headers defaults;
    MultiHandle multi;
    bool closed = false;

  private:
    struct Socket {
        explicit Socket(const asio::any_io_executor& ex, curl_socket_t fd) : sd(ex, fd) {}
        asio::posix::stream_descriptor sd;
        int what = 0;
        bool reading = false;
        bool writing = false;
    };
    struct SlotWaiter {
        explicit SlotWaiter(const asio::any_io_executor& ex) : event(ex) {}
        Event event;
        bool granted = false;
    };

    static int on_socket(CURL*, curl_socket_t fd, int what, void* self, void*);
    static int on_timer(CURLM*, long timeout_ms, void* self);
    void arm(curl_socket_t fd);
    void finish_done();

    asio::steady_timer curl_timer_;
    bool timeout_posted_ = false;
    bool drain_posted_ = false;
    std::map<curl_socket_t, std::shared_ptr<Socket>> sockets_;
    std::vector<Transfer*> transfers_;
    std::vector<Transfer*> dirty_;
    std::deque<std::shared_ptr<SlotWaiter>> slot_waiters_;
    std::vector<std::unique_ptr<char[]>> free_stages_;
    std::size_t stages_out_ = 0;  // blocks made, free or not
    int active_ = 0;
};

class Transfer {
  public:
    // `receive_buffer` 0: the client's own size; else that size, within curl's minimum and the
    // client's own.
    Transfer(std::shared_ptr<ClientCore> core, const std::string& url, const Headers& headers,
             std::size_t receive_buffer, const SignIn& sign_in)
        : core_(std::move(core)),
          signs_in_(sign_in.any()),
          event_(core_->executor),
          receive_buffer_(receive_buffer == 0 ? core_->receive_buffer
                                              : std::clamp(receive_buffer, kCurlMinReceiveBuffer,
                                                           core_->receive_buffer)) {
        header_list_ = make_header_list(headers);
        easy_.reset(curl_easy_init());
        if (!easy_) {
            throw HttpFailure(HttpFailureKind::other, "curl_easy_init failed");
        }
        CURL* e = easy_.get();
        curl_easy_setopt(e, CURLOPT_URL, url.c_str());
        std::string scheme = url.substr(0, 6);
        std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        maybe_tls_ = scheme == "https:";
        curl_easy_setopt(e, CURLOPT_PRIVATE, this);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::on_write);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Transfer::on_prereq);
        curl_easy_setopt(e, CURLOPT_PREREQDATA, this);
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, header_list_.get());
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, core_->protocols);
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, core_->protocols);
        curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(kConnectTimeout.count()));
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, long(receive_buffer_));
        curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        use_proxy(e, core_->proxy);
        if (!core_->ca_file.empty()) {
            curl_easy_setopt(e, CURLOPT_CAINFO, core_->ca_file.c_str());
        }
        if (!core_->ca_file.empty() || core_->tune_tls) {
            // The bundle alone: curl then reads it once per client and shares the store between
            // the connections; the system's folder is looked up through the context's set-up.
            curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
        }
        curl_easy_setopt(e, CURLOPT_SHARE, core_->share.get());
        set_sign_in(sign_in);
        if (core_->tune_tls) {
            curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &set_up_tls_context);
            curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &core_->tls_setup);
        }
        core_->add(this);
        started_ = Clock::now();
        CURLMcode rc = curl_multi_add_handle(core_->multi.get(), e);
        if (rc != CURLM_OK) {
            core_->forget(this);
            throw HttpFailure(HttpFailureKind::other, curl_multi_strerror(rc));
        }
        in_multi_ = true;
    }

    ~Transfer() {
        leave_multi();
        // A block held over a sink's pause goes back too: the pool counts every block it made.
        core_->put_stage(std::move(stage_.data));
        core_->forget(this);
    }

    // Both schemes: curl asks first without credentials and answers the scheme the server
    // names. CURLOPT_UNRESTRICTED_AUTH stays off, so that curl sends them (and a caller's
    // Authorization header) to the first host, port and scheme only.
    void set_sign_in(const SignIn& sign_in) {
        if (!sign_in.any()) {
            return;
        }
        CURL* e = easy_.get();
        curl_easy_setopt(e, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC | CURLAUTH_DIGEST));
        if (!sign_in.user.empty()) {
            curl_easy_setopt(e, CURLOPT_USERNAME, sign_in.user.c_str());
            curl_easy_setopt(e, CURLOPT_PASSWORD, sign_in.password.c_str());
        }
        if (sign_in.netrc) {
            curl_easy_setopt(e, CURLOPT_NETRC, long(CURL_NETRC_OPTIONAL));
            if (!sign_in.netrc_file.empty()) {
                curl_easy_setopt(e, CURLOPT_NETRC_FILE, sign_in.netrc_file.c_str());
            }
        }
    }

    // Takes over the slot acquired for this transfer; it is given back when curl is done with it.
    asio::awaitable<void> wait_head() {
        while (!head_ready_ && !done_) {
            // Before a connection exists curl's connect time-out applies; after, ours does.
            auto deadline = connected_ ? last_activity_ + ticks(core_->timeout)
                                       : started_ + kConnectTimeout + ticks(core_->timeout);
            if (Clock::now() >= deadline) {
                throw_read_timeout();
            }
            co_await event_.wait_until(deadline);
        }
        if (!head_ready_ && failure_) {
            throw *failure_;
        }
    }

    asio::awaitable<std::span<const char>> read_block() {
        if (current_.data) {
            spare_.push_back(std::move(current_.data));
            current_.size = 0;
        }
        for (;;) {
            if (!ready_.empty()) {
                current_ = std::move(ready_.front());
                ready_.pop_front();
                co_return hand_out();
            }
            if (partial_.size > 0) {
                current_ = std::move(partial_);
                partial_ = Block{};
                co_return hand_out();
            }
            if (done_) {
                if (failure_) {
                    throw *failure_;
                }
                co_return std::span<const char>{};
            }
            auto deadline = Clock::now() + ticks(core_->timeout);
            waiting_ = true;
            struct Unmark {
                bool& flag;
                ~Unmark() { flag = false; }
            } unmark{waiting_};
            bool woken = co_await event_.wait_until(deadline);
            if (!woken) {
                throw_read_timeout();
            }
        }
    }

    // Ties `check` to the head of this transfer, before it has started: the sink it gives takes
    // the body from the first byte.
    void check_head_with(const HeadCheck& check, const HttpResponse& response) {
        check_ = &check;
        checked_response_ = &response;
    }

    // The body into the sink that the head check gave, or the check's refusal.
    asio::awaitable<void> stream_checked() {
        co_await wait_head();
        co_await pump_sink();
    }

    // curl is done with the transfer: `code` is its result.
    void finish(CURLcode code) {
        if (code != CURLE_OK) {
            long connect_code = 0;
            curl_easy_getinfo(easy_.get(), CURLINFO_HTTP_CONNECTCODE, &connect_code);
            failure_ = curl_failure(code, connect_code, error_);
        }
        if (!head_ready_ && !failure_) {
            mark_head_ready();
        }
        end();
    }

    void fail(const HttpFailure& failure) {
        if (!done_) {
            failure_ = failure;
        }
        end();
    }

    // The end of a pass of the loop in which bytes arrived: what was gathered goes to the sink,
    // or a waiting reader is woken.
    void pass_done() {
        if (!paused_) {  // during a sink's pause the gathered bytes wait for its end
            deliver_stage();
        }
        if (waiting_ && (partial_.size > 0 || !ready_.empty())) {
            event_.notify();
        }
    }

    // OpenSSL holds bytes of this transfer that curl would take if it ran.
    bool tls_waiting() const {
        return maybe_tls_ && in_multi_ && !paused_ && !tls_dry_ && socket_ != CURL_SOCKET_BAD &&
               tls_bytes_waiting(easy_.get());
    }
    // The socket curl watches for this transfer (curl's own query only knows finished ones).
    curl_socket_t socket() const { return socket_; }
    void set_socket(curl_socket_t fd) { socket_ = fd; }
    // Calls of the header and body callbacks so far.
    std::uint64_t callbacks() const { return callbacks_; }
    void mark_tls_dry() { tls_dry_ = true; }

    int status() const { return status_; }
    const std::string& final_url() const { return final_url_; }
    std::optional<std::string> header(std::string_view name) const {
        return find_header(headers_, name);
    }

  private:
    // Follows the attached sink to the end of the body: its pauses, its end, its failures.
    asio::awaitable<void> pump_sink() {
        struct Detach {
            Transfer& t;
            ~Detach() {
                t.sink_ = nullptr;
                t.core_->put_stage(std::move(t.stage_.data));
                t.stage_.size = 0;
                t.sink_done_ = false;
                t.sink_pause_ = Seconds::zero();
                t.sink_error_ = nullptr;
            }
        } detach{*this};
        resume();
        for (;;) {
            if (sink_error_) {
                std::rethrow_exception(sink_error_);
            }
            if (sink_done_) {
                co_return;
            }
            if (sink_pause_ > Seconds::zero()) {
                co_await pause_for(std::exchange(sink_pause_, Seconds::zero()));
                continue;
            }
            if (done_) {
                if (failure_) {
                    throw *failure_;
                }
                co_return;
            }
            // Woken only when something changes, not for every piece: the time-out is checked
            // against the last byte when the wait ends.
            const auto deadline = last_activity_ + ticks(core_->timeout);
            if (Clock::now() >= deadline) {
                throw_read_timeout();
            }
            co_await event_.wait_until(deadline);
        }
    }

    [[noreturn]] void throw_read_timeout() const {
        throw HttpFailure(HttpFailureKind::read_timeout,
                          "no data received for " + seconds_text(core_->timeout) + " s");
    }

    // Receives nothing for `duration` seconds, or until the transfer ends, then reads on.
    asio::awaitable<void> pause_for(Seconds duration) {
        stop_receiving();
        const auto until = Clock::now() + ticks(duration);
        while (!done_ && !sink_error_ && Clock::now() < until) {
            co_await event_.wait_until(until);
        }
        deliver_stage();  // what arrived with the bytes that asked for the pause
        if (sink_pause_ == Seconds::zero()) {
            resume();
        }
    }

    void resume() {
        if (!paused_ || !in_multi_) {
            return;
        }
        paused_ = false;
        last_activity_ = Clock::now();
        // Bytes curl held back, if any, may reach on_write at once.
        curl_easy_pause(easy_.get(), CURLPAUSE_CONT);
    }

    std::span<const char> hand_out() {
        buffered_ -= current_.size;
        if (paused_ && buffered_ <= core_->high_water() / 2 && in_multi_) {
            paused_ = false;
            last_activity_ = Clock::now();
            // Bytes curl held back, if any, may reach on_write at once.
            curl_easy_pause(easy_.get(), CURLPAUSE_CONT);
        }
        return {current_.data.get(), current_.size};
    }

    void end() {
        leave_multi();
        deliver_stage();
        if (partial_.size > 0) {
            ready_.push_back(std::move(partial_));
            partial_ = Block{};
        }
        done_ = true;
        event_.notify();
    }

    void leave_multi() {
        if (!in_multi_) {
            return;
        }
        in_multi_ = false;
        if (core_->multi) {
            curl_multi_remove_handle(core_->multi.get(), easy_.get());
        }
        core_->release_slot();
    }

    void mark_head_ready() {
        head_ready_ = true;
        char* url = nullptr;
        curl_easy_getinfo(easy_.get(), CURLINFO_EFFECTIVE_URL, &url);
        if (url) {
            final_url_ = url;
        }
        if (check_) {
            take_checked_sink();
        }
        event_.notify();
    }

    // Runs inside curl's callback: nothing may be thrown back into curl.
    void take_checked_sink() {
        try {
            checked_sink_ = (*check_)(*checked_response_);
            sink_ = &checked_sink_;
        } catch (...) {
            sink_error_ = std::current_exception();
            stop_receiving();
        }
    }

    static int on_prereq(void* self, char*, char*, int, int) {
        auto* t = static_cast<Transfer*>(self);
        t->connected_ = true;
        t->last_activity_ = Clock::now();
        t->event_.notify();  // a waiter now counts our time-out instead of curl's connect one
        return CURL_PREREQFUNC_OK;
    }

    static std::size_t on_header(char* data, std::size_t size, std::size_t n, void* self) {
        auto* t = static_cast<Transfer*>(self);
        t->took_bytes();
        const std::size_t len = size * n;
        t->last_activity_ = Clock::now();
        t->take_header_line(std::string_view(data, len));
        return len;
    }

    void take_header_line(std::string_view line) {
        if (head_ready_) {
            return;  // trailers of a chunked body
        }
        if (line.substr(0, 5) == "HTTP/") {
            headers_.clear();
            status_ = 0;
            auto sp = line.find(' ');
            if (sp != std::string_view::npos) {
                for (std::size_t i = sp + 1;
                     i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i) {
                    status_ = status_ * 10 + (line[i] - '0');
                }
            }
            return;
        }
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        if (line.empty()) {
            // End of one response head. Interim answers and redirects that curl follows are not
            // the response the caller waits for.
            bool interim = status_ >= 100 && status_ < 200;
            // curl follows no empty Location: then this answer's body is the file.
            bool followed = status_ >= 300 && status_ < 400 && status_ != 304 &&
                            !find_header(headers_, "Location").value_or("").empty();
            if (followed) {
                connected_ = false;
                maybe_tls_ = true;  // the next address may be https
            }
            // Nor is a 401 that curl may answer with credentials: it asks again, or, when it
            // does not, the transfer ends and hands this answer out (finish).
            bool challenged = status_ == 401 && signs_in_;
            if (!interim && !followed && !challenged) {
                mark_head_ready();
            }
            return;
        }
        auto trim = [](std::string_view s) {
            while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
                s.remove_prefix(1);
            }
            while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
                s.remove_suffix(1);
            }
            return s;
        };
        if ((line.front() == ' ' || line.front() == '\t') && !headers_.empty()) {
            headers_.back().second += " ";
            headers_.back().second += trim(line);
            return;
        }
        auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            return;
        }
        headers_.emplace_back(std::string(trim(line.substr(0, colon))),
                              std::string(trim(line.substr(colon + 1))));
    }

    void took_bytes() {
        ++callbacks_;
        tls_dry_ = false;
    }

    static std::size_t on_write(char* data, std::size_t size, std::size_t n, void* self) {
        auto* t = static_cast<Transfer*>(self);
        t->took_bytes();
        const std::size_t len = size * n;
        if (!t->head_ready_) {
            return len;  // the body of an answer we do not hand out
        }
        t->last_activity_ = Clock::now();
        if (t->sink_) {
            return t->feed_sink(data, len);
        }
        t->append(data, len);
        t->core_->mark_dirty(t);
        // Stop reading here rather than answer CURL_WRITEFUNC_PAUSE: that makes curl copy the
        // bytes it holds into a fresh allocation on every pause, and the page faults of those
        // copies cost more CPU than the whole rest of the transfer.
        if (t->buffered_ >= t->core_->high_water() && !t->paused_) {
            t->paused_ = true;
            curl_easy_pause(t->easy_.get(), CURLPAUSE_RECV);
        }
        return len;
    }

    // curl hands the body over in pieces of at most 16 KiB: they are gathered into one block per
    // pass of the loop (or per full block), so that the sink writes a receive buffer at a time.
    std::size_t feed_sink(const char* data, std::size_t len) {
        const std::size_t given = len;
        while (len > 0) {
            if (sink_done_ || sink_error_) {
                return 0;  // a short count ends the transfer: nobody wants the rest
            }
            if (!stage_.data) {
                stage_.data = core_->take_stage();
                if (!stage_.data) {  // every block is in use: the piece goes as it is
                    give_sink({data, len});
                    return given;
                }
            }
            const std::size_t n = std::min(len, receive_buffer_ - stage_.size);
            std::memcpy(stage_.data.get() + stage_.size, data, n);
            stage_.size += n;
            data += n;
            len -= n;
            // A full block goes at once, even during a pause: curl gives at most 16 KiB more
            // before it stops.
            if (stage_.size == receive_buffer_) {
                deliver_stage();
            }
        }
        core_->mark_dirty(this);
        return given;
    }

    // Hands the gathered bytes to the sink.
    void deliver_stage() {
        if (!sink_ || stage_.size == 0) {
            return;
        }
        const std::span<const char> bytes{stage_.data.get(), stage_.size};
        stage_.size = 0;
        struct GiveBack {
            Transfer& t;
            ~GiveBack() { t.core_->put_stage(std::move(t.stage_.data)); }
        } give_back{*this};
        give_sink(bytes);
    }

    // Hands bytes to the sink and follows its verdict.
    void give_sink(std::span<const char> bytes) {
        try {
            const SinkVerdict verdict = (*sink_)(bytes);
            if (!verdict.want_more) {
                sink_done_ = true;
                event_.notify();
            } else if (verdict.pause > Seconds::zero()) {
                sink_pause_ = std::max(sink_pause_, verdict.pause);
                stop_receiving();
                event_.notify();
            }
        } catch (...) {
            sink_error_ = std::current_exception();
            stop_receiving();
            event_.notify();
        }
    }

    void stop_receiving() {
        if (!paused_ && in_multi_) {
            paused_ = true;
            curl_easy_pause(easy_.get(), CURLPAUSE_RECV);
        }
    }

    void append(const char* data, std::size_t len) {
        buffered_ += len;
        while (len > 0) {
            if (!partial_.data) {
                if (!spare_.empty()) {
                    partial_.data = std::move(spare_.back());
                    spare_.pop_back();
                } else {
                    partial_.data = std::make_unique_for_overwrite<char[]>(BLOCK);
                }
            }
            std::size_t n = std::min(len, BLOCK - partial_.size);
            std::memcpy(partial_.data.get() + partial_.size, data, n);
            partial_.size += n;
            data += n;
            len -= n;
            if (partial_.size == BLOCK) {
                ready_.push_back(std::move(partial_));
                partial_ = Block{};
            }
        }
    }

    std::shared_ptr<ClientCore> core_;
    const bool signs_in_;  // curl may answer a 401 with credentials
    Event event_;
    const std::size_t receive_buffer_;  // curl's, and the most a sink is given at once
    EasyHandle easy_;
    HeaderList header_list_;
    char error_[CURL_ERROR_SIZE] = {};
    bool in_multi_ = false;
    bool connected_ = false;
    bool head_ready_ = false;
    bool done_ = false;
    bool paused_ = false;
    bool waiting_ = false;
    Clock::time_point started_;
    Clock::time_point last_activity_;
    std::optional<HttpFailure> failure_;
    int status_ = 0;
    Headers headers_;
    std::string final_url_;
    std::deque<Block> ready_;
    Block partial_;
    Block current_;
    std::vector<std::unique_ptr<char[]>> spare_;
    std::size_t buffered_ = 0;
    BodySink* sink_ = nullptr;
    const HeadCheck* check_ = nullptr;
    const HttpResponse* checked_response_ = nullptr;
    BodySink checked_sink_;
    Block stage_;  // bytes for the sink, gathered over one pass in a block of the client's
    bool sink_done_ = false;
    Seconds sink_pause_{};  // how long the sink asked to receive nothing
    std::exception_ptr sink_error_;
    curl_socket_t socket_ = CURL_SOCKET_BAD;
    std::uint64_t callbacks_ = 0;
    bool tls_dry_ = false;  // OpenSSL holds only part of a record: wait for the socket
    // An https address, or a redirect to an address not known here: only such a transfer can hold
    // TLS bytes (no TLS proxy where OpenSSL reads ahead), and only it is asked about them.
    bool maybe_tls_ = false;
};

void ClientCore::close() {
    if (closed) {
        return;
    }
    closed = true;
    const HttpFailure gone(HttpFailureKind::closed, "the HTTP client was closed");
    for (Transfer* t : std::vector<Transfer*>(transfers_)) {
        t->fail(gone);
    }
    for (auto& w : slot_waiters_) {
        w->event.notify();
    }
    slot_waiters_.clear();
    curl_timer_.cancel();
    // Cleanup closes the pooled connections; their sockets are released in on_socket.
    multi.reset();
    for (auto& [fd, s] : sockets_) {
        s->sd.release();
    }
    sockets_.clear();
}

asio::awaitable<void> ClientCore::acquire_slot() {
    const HttpFailure gone(HttpFailureKind::closed, "the HTTP client was closed");
    if (closed) {
        throw gone;
    }
    if (active_ < max_total && slot_waiters_.empty()) {
        ++active_;
        co_return;
    }
    auto waiter = std::make_shared<SlotWaiter>(executor);
    slot_waiters_.push_back(waiter);
    // Leaving without the slot (time-out, cancellation) gives up the place in the queue; a slot
    // granted to a task that was cancelled meanwhile is given back.
    struct Leave {
        ClientCore& core;
        std::shared_ptr<SlotWaiter> w;
        bool keep = false;
        ~Leave() {
            std::erase(core.slot_waiters_, w);
            if (w->granted && !keep) {
                core.release_slot();
            }
        }
    } leave{*this, waiter};
    const auto deadline = Clock::now() + ticks(timeout);
    while (!waiter->granted && !closed) {
        if (!co_await waiter->event.wait_until(deadline) && !waiter->granted) {
            throw HttpFailure(HttpFailureKind::pool_timeout,
                              "no free connection within " + seconds_text(timeout) + " s");
        }
    }
    if (closed) {
        throw gone;
    }
    leave.keep = true;
}

void ClientCore::release_slot() {
    --active_;
    while (!closed && !slot_waiters_.empty() && active_ < max_total) {
        auto w = slot_waiters_.front();
        slot_waiters_.pop_front();
        w->granted = true;
        ++active_;
        w->event.notify();
    }
}

void ClientCore::action(curl_socket_t fd, int events) {
    if (!multi) {
        return;
    }
    int running = 0;
    curl_multi_socket_action(multi.get(), fd, events, &running);
    if (tls_setup.read_ahead) {
        drain_tls();
    }
    finish_done();
    for (Transfer* t : dirty_) {
        t->pass_done();
    }
    dirty_.clear();
}

void ClientCore::drain_tls() {
    // curl takes one TLS record per call and stops when the socket is empty, although OpenSSL
    // may hold many more, read ahead: they are taken in the same pass, so that the pass hands its
    // sinks as much as a pass over plain HTTP does. Bounded, so that one busy connection does not
    // hold up the loop; the rest is taken in a pass of its own.
    std::vector<Transfer*> waiting;
    for (int round = 0; round < kTlsDrainRounds && multi; ++round) {
        waiting.clear();
        std::copy_if(transfers_.begin(), transfers_.end(), std::back_inserter(waiting),
                     [](Transfer* t) { return t->tls_waiting(); });
        if (waiting.empty()) {
            return;
        }
        for (Transfer* t : waiting) {
            // A pass of another transfer may have ended this one.
            if (!multi || std::find(transfers_.begin(), transfers_.end(), t) == transfers_.end()) {
                continue;
            }
            const std::uint64_t before = t->callbacks();
            int running = 0;
            curl_multi_socket_action(multi.get(), t->socket(), CURL_CSELECT_IN, &running);
            if (std::find(transfers_.begin(), transfers_.end(), t) != transfers_.end() &&
                t->callbacks() == before) {
                t->mark_tls_dry();  // only part of a record: the socket's next bytes complete it
            }
        }
    }
    if (drain_posted_ || !multi) {
        return;
    }
    drain_posted_ = true;
    std::weak_ptr<ClientCore> weak = weak_from_this();
    asio::post(executor, [weak] {
        auto core = weak.lock();
        if (!core) {
            return;
        }
        core->drain_posted_ = false;
        for (Transfer* t : core->transfers_) {
            if (t->tls_waiting()) {
                core->action(t->socket(), CURL_CSELECT_IN);
                return;  // that pass drained the others too
            }
        }
    });
}

void ClientCore::finish_done() {
    int left = 0;
    while (CURLMsg* msg = multi ? curl_multi_info_read(multi.get(), &left) : nullptr) {
        if (msg->msg != CURLMSG_DONE) {
            continue;
        }
        Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        CURLcode code = msg->data.result;  // msg dies when the handle is removed
        if (t) {
            t->finish(code);
        }
    }
}

int ClientCore::on_socket(CURL* easy, curl_socket_t fd, int what, void* self, void*) {
    auto* core = static_cast<ClientCore*>(self);
    Transfer* t = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &t);
    if (t) {
        t->set_socket(what == CURL_POLL_REMOVE ? CURL_SOCKET_BAD : fd);
    }
    auto it = core->sockets_.find(fd);
    if (what == CURL_POLL_REMOVE) {
        if (it != core->sockets_.end()) {
            it->second->what = 0;
            // curl owns and closes the descriptor: let go of it without closing.
            it->second->sd.release();
            core->sockets_.erase(it);
        }
        return 0;
    }
    if (it == core->sockets_.end()) {
        it = core->sockets_.emplace(fd, std::make_shared<Socket>(core->executor, fd)).first;
    }
    it->second->what = what;
    core->arm(fd);
    return 0;
}

void ClientCore::arm(curl_socket_t fd) {
    auto it = sockets_.find(fd);
    if (it == sockets_.end()) {
        return;
    }
    std::shared_ptr<Socket> s = it->second;
    std::weak_ptr<ClientCore> weak = weak_from_this();
    auto start = [&](asio::posix::descriptor_base::wait_type type, bool& busy, int flag) {
        busy = true;
        s->sd.async_wait(type, [weak, s, fd, flag](const asio::error_code& ec) {
            (flag == CURL_CSELECT_IN ? s->reading : s->writing) = false;
            auto core = weak.lock();
            if (ec || !core) {
                return;  // released, or the client is gone
            }
            auto now = core->sockets_.find(fd);
            if (now == core->sockets_.end() || now->second != s) {
                return;
            }
            core->action(fd, flag);
            core->arm(fd);
        });
    };
    if ((s->what & CURL_POLL_IN) && !s->reading) {
        start(asio::posix::descriptor_base::wait_read, s->reading, CURL_CSELECT_IN);
    }
    if ((s->what & CURL_POLL_OUT) && !s->writing) {
        start(asio::posix::descriptor_base::wait_write, s->writing, CURL_CSELECT_OUT);
    }
}

int ClientCore::on_timer(CURLM*, long timeout_ms, void* self) {
    auto* core = static_cast<ClientCore*>(self);
    if (timeout_ms < 0) {
        core->curl_timer_.cancel();
        return 0;
    }
    std::weak_ptr<ClientCore> weak = core->weak_from_this();
    if (timeout_ms == 0) {
        // "At once" (every resumed transfer asks for it) is a posted call: arming the loop's
        // timer costs a system call each time, a tenth of the CPU time of a fast download here.
        core->curl_timer_.cancel();
        if (!core->timeout_posted_) {
            core->timeout_posted_ = true;
            asio::post(core->executor, [weak] {
                auto c = weak.lock();
                if (!c) {
                    return;
                }
                c->timeout_posted_ = false;
                c->action(CURL_SOCKET_TIMEOUT, 0);
            });
        }
        return 0;
    }
    core->curl_timer_.expires_after(std::chrono::milliseconds(timeout_ms));
    core->curl_timer_.async_wait([weak](const asio::error_code& ec) {
        auto c = weak.lock();
        if (!ec && c) {
            c->action(CURL_SOCKET_TIMEOUT, 0);
        }
    });
    return 0;
}

}  // namespace detail

HttpResponse::HttpResponse(std::unique_ptr<detail::Transfer> transfer)
    : transfer_(std::move(transfer)) {}

HttpResponse::~HttpResponse() = default;

int HttpResponse::status() const {
    return transfer_->status();
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    return transfer_->header(name);
}

const std::string& HttpResponse::final_url() const {
    return transfer_->final_url();
}

asio::awaitable<std::span<const char>> HttpResponse::read_block() {
    return transfer_->read_block();
}

HttpClient::HttpClient(asio::any_io_executor executor, std::string proxy, Seconds timeout,
                       int connections, Trust trust, Schemes schemes)
    : core_(std::make_shared<detail::ClientCore>(std::move(executor), std::move(proxy), timeout,
                                                 connections, std::move(trust), schemes)) {}

HttpClient::~HttpClient() {
    core_->close();
}

asio::awaitable<std::unique_ptr<detail::Transfer>> HttpClient::start(std::string url,
                                                                     Headers headers,
                                                                     std::size_t receive_buffer,
                                                                     SignIn sign_in) {
    std::shared_ptr<detail::ClientCore> core = core_;
    Headers merged = merge_headers(core->defaults, headers);
    detail::check_headers(merged);
    co_await core->acquire_slot();
    try {
        if (core->closed) {
            throw HttpFailure(HttpFailureKind::closed, "the HTTP client was closed");
        }
        co_return std::make_unique<detail::Transfer>(core, url, merged, receive_buffer, sign_in);
    } catch (...) {
        core->release_slot();
        throw;
    }
}

asio::awaitable<std::unique_ptr<HttpResponse>> HttpClient::get(std::string url, Headers headers,
                                                               SignIn sign_in) {
    std::unique_ptr<detail::Transfer> transfer =
        co_await start(std::move(url), std::move(headers), 0, std::move(sign_in));
    co_await transfer->wait_head();
    co_return std::make_unique<HttpResponse>(std::move(transfer));
}

asio::awaitable<void> HttpClient::fetch(std::string url, Headers headers, HeadCheck check,
                                        std::size_t receive_buffer, SignIn sign_in) {
    // curl runs no callback of the new transfer before this task next waits: the check is tied
    // to it in time for the head.
    HttpResponse response(
        co_await start(std::move(url), std::move(headers), receive_buffer, std::move(sign_in)));
    response.transfer_->check_head_with(check, response);
    co_await response.transfer_->stream_checked();
}

void HttpClient::close() {
    core_->close();
}

Seconds HttpClient::timeout() const {
    return core_->timeout;
}

int HttpClient::connections() const {
    return core_->connections;
}

void check_extra_ca_file(const std::string& pem_path) {
    const detail::ExtraCertificates readable(pem_path);
}

std::unique_ptr<HttpClient> make_client(asio::any_io_executor executor, std::string proxy,
                                        Seconds timeout, int connections, Trust trust,
                                        Schemes schemes) {
    return std::make_unique<HttpClient>(std::move(executor), std::move(proxy), timeout, connections,
                                        std::move(trust), schemes);
}

}  // namespace orvex
