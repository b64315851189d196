#include "core/engine/task_group.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace orvex {

TaskGroup::TaskGroup(const asio::any_io_executor& executor)
    : executor_(executor), wake_(executor) {}

void TaskGroup::spawn(asio::awaitable<void> task, bool required) {
    Member& member = members_.emplace_back();
    member.required = required;
    ++running_;
    if (required) {
        ++required_running_;
    }
    asio::co_spawn(executor_, std::move(task),
                   asio::bind_cancellation_slot(member.signal.slot(),
                                                [this, &member](std::exception_ptr error) {
                                                    member.done = true;
                                                    --running_;
                                                    if (member.required) {
                                                        --required_running_;
                                                    }
                                                    if (error && !stopping_ && !first_error_) {
                                                        first_error_ = error;
                                                    }
                                                    wake_.cancel();
                                                }));
}

asio::awaitable<void> TaskGroup::sleep_until_woken() {
    wake_.expires_at(asio::steady_timer::time_point::max());
    asio::error_code ignored;
    co_await wake_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

asio::awaitable<void> TaskGroup::wait() {
    bool cancelled = false;
    while (required_running_ > 0 && !first_error_) {
        co_await sleep_until_woken();
        if ((co_await asio::this_coro::cancellation_state).cancelled() !=
            asio::cancellation_type::none) {
            cancelled = true;
            break;
        }
    }
    // Cancellation is sticky: clear it so that the waits for the members below can run, and
    // keep later cancels from throwing out of this loop while members still point at us.
    co_await asio::this_coro::reset_cancellation_state();
    co_await asio::this_coro::throw_if_cancelled(false);
    stopping_ = true;
    for (Member& member : members_) {
        if (!member.done) {
            member.signal.emit(asio::cancellation_type::terminal);
        }
    }
    while (running_ > 0) {
        co_await sleep_until_woken();
        if ((co_await asio::this_coro::cancellation_state).cancelled() !=
            asio::cancellation_type::none) {
            cancelled = true;
            co_await asio::this_coro::reset_cancellation_state();
        }
    }
    co_await asio::this_coro::throw_if_cancelled(true);
    if (cancelled) {
        throw asio::system_error(asio::error::operation_aborted);
    }
    if (first_error_) {
        std::rethrow_exception(first_error_);
    }
}

}  // namespace orvex
