#pragma once
// Runs one blocking call (a probe, a page's information, a thumbnail, an update) on a thread of
// its own and hands its outcome to a callback on the GUI thread.
//
// The outcome is delivered only while both the receiver and the returned handle live: keep the
// handle in a field of the receiver until the callback has run. A receiver destroyed first takes
// its bridge object with it, and a dropped handle cancels the delivery; either way the outcome
// is dropped, whether it was still being computed or already queued. The thread shares only the
// channel with the GUI side, so a call that outlives its dialog, or `main`, touches no freed
// object of ours; it is detached and never holds the process at exit. A call cannot be
// interrupted: its outcome is just dropped.
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <QObject>
#include <QPointer>

namespace orvex::ui {

// The message of a failure: what() of a standard exception, else "unknown error".
std::string error_message(const std::exception_ptr& error);

template <class T>
struct BgOutcome {
    std::optional<T> result;   // absent after a failure
    std::exception_ptr error;  // null after success
    std::string message() const { return error ? error_message(error) : std::string(); }
};

template <>
struct BgOutcome<void> {
    std::exception_ptr error;
    std::string message() const { return error ? error_message(error) : std::string(); }
};

namespace detail {

// What the thread and the GUI side share. `bridge` is cleared (under `mu`) once the outcome has
// nowhere to go: the call counts as cancelled from then on.
struct BgChannel {
    std::mutex mu;
    QObject* bridge = nullptr;

    // Queues `deliver` on the bridge's thread unless the bridge is gone.
    void post(std::function<void()> deliver);
};

// The receiving end of one call: a child of the receiver.
class BgBridge : public QObject {
  public:
    BgBridge(QObject* receiver, std::shared_ptr<BgChannel> channel);
    ~BgBridge() override;

  private:
    std::shared_ptr<BgChannel> channel_;
};

void start_detached(std::function<void()> body);

}  // namespace detail

// The handle of a running call; dropping it cancels the delivery. GUI thread only.
class BgCall {
  public:
    explicit BgCall(QObject* receiver);
    ~BgCall();
    BgCall(const BgCall&) = delete;
    BgCall& operator=(const BgCall&) = delete;

    // True until the callback has run or the delivery was cancelled.
    bool pending() const;
    const std::shared_ptr<detail::BgChannel>& channel() const { return channel_; }

  private:
    std::shared_ptr<detail::BgChannel> channel_;
    QPointer<detail::BgBridge> bridge_;
};

// Starts `call` on a new thread and returns its handle at once. `callback(BgOutcome<T>)` runs
// later on the receiver's thread, while the receiver and the handle live. The callback travels
// with the thread: capture pointers and values only.
template <class Call, class Callback>
[[nodiscard]] std::shared_ptr<BgCall> run_bg(Call call, QObject* receiver, Callback callback) {
    using T = std::decay_t<std::invoke_result_t<Call&>>;
    auto handle = std::make_shared<BgCall>(receiver);
    detail::start_detached([channel = handle->channel(), call = std::move(call),
                            callback = std::move(callback)]() mutable {
        auto outcome = std::make_shared<BgOutcome<T>>();
        try {
            if constexpr (std::is_void_v<T>) {
                call();
            } else {
                outcome->result.emplace(call());
            }
        } catch (...) {
            outcome->error = std::current_exception();
        }
        channel->post([channel, outcome, callback = std::move(callback)]() mutable {
            {
                // The bridge runs this, so it lives; the handle may have been dropped since.
                std::lock_guard guard(channel->mu);
                if (channel->bridge == nullptr) {
                    return;
                }
                channel->bridge->deleteLater();
                channel->bridge = nullptr;
            }
            callback(std::move(*outcome));
        });
    });
    return handle;
}

}  // namespace orvex::ui
