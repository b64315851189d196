#include "ui/common/run_bg.hpp"

#include <thread>

#include <QMetaObject>

namespace orvex::ui {

std::string error_message(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

namespace detail {

void BgChannel::post(std::function<void()> deliver) {
    // Holding the lock keeps the bridge alive while the call is queued; once queued, Qt drops it
    // with the bridge should the bridge be deleted before it runs.
    std::lock_guard guard(mu);
    if (bridge != nullptr) {
        QMetaObject::invokeMethod(bridge, std::move(deliver), Qt::QueuedConnection);
    }
}

BgBridge::BgBridge(QObject* receiver, std::shared_ptr<BgChannel> channel)
    : QObject(receiver), channel_(std::move(channel)) {
    channel_->bridge = this;
}

BgBridge::~BgBridge() {
    std::lock_guard guard(channel_->mu);
    if (channel_->bridge == this) {
        channel_->bridge = nullptr;
    }
}

void start_detached(std::function<void()> body) {
    std::thread(std::move(body)).detach();
}

}  // namespace detail

BgCall::BgCall(QObject* receiver)
    : channel_(std::make_shared<detail::BgChannel>()),
      bridge_(new detail::BgBridge(receiver, channel_)) {}

BgCall::~BgCall() {
    std::lock_guard guard(channel_->mu);
    if (channel_->bridge != nullptr) {
        channel_->bridge = nullptr;
        // deleteLater: the handle may be dropped from inside the bridge's own delivery.
        if (bridge_) {
            bridge_->deleteLater();
        }
    }
}

bool BgCall::pending() const {
    std::lock_guard guard(channel_->mu);
    return channel_->bridge != nullptr;
}

}  // namespace orvex::ui
