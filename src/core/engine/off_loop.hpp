#pragma once
// Blocking work (hashing a file, syncing it to disk) on a worker thread, awaited by a task of an
// asio loop, which keeps serving its other tasks meanwhile. The task resumes on its own executor.
// Cancelling the awaiting task sets the flag passed to the work, which should stop at its next
// step; the task then ends with operation_aborted whatever the work returned.
#include <asio/associated_cancellation_slot.hpp>
#include <asio/async_result.hpp>
#include <asio/error.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <exception>
#include <memory>
#include <utility>

namespace orvex {

// `work` is called as work(const std::atomic<bool>& cancelled) and returns a value.
template <class Result, class Work>
asio::awaitable<Result> off_loop(asio::thread_pool& pool, Work work) {
    // A cancellation that came before this call would not reach the work.
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) {
        throw asio::system_error(asio::error::operation_aborted);
    }
    auto initiate = [&pool](auto handler, Work work) {
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) {
            slot.assign([cancelled](asio::cancellation_type) { cancelled->store(true); });
        }
        auto guard = asio::make_work_guard(asio::get_associated_executor(handler));
        asio::post(pool, [handler = std::move(handler), guard = std::move(guard),
                          work = std::move(work), cancelled]() mutable {
            std::exception_ptr error;
            Result result{};
            try {
                result = work(*cancelled);
            } catch (...) {
                error = std::current_exception();
            }
            // The guard travels with the completion and ends on the loop's thread: ended here,
            // it could reach a loop that finished and was destroyed meanwhile. The executor
            // kept here tracks no work, so its end touches nothing of the loop.
            auto executor =
                asio::prefer(guard.get_executor(), asio::execution::outstanding_work.untracked);
            asio::post(executor, [handler = std::move(handler), guard = std::move(guard), error,
                                  cancelled, result = std::move(result)]() mutable {
                asio::get_associated_cancellation_slot(handler).clear();
                if (cancelled->load()) {
                    error =
                        std::make_exception_ptr(asio::system_error(asio::error::operation_aborted));
                }
                handler(error, std::move(result));
            });
        });
    };
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable),
                                            void(std::exception_ptr, Result)>(
        initiate, asio::use_awaitable, std::move(work));
}

}  // namespace orvex
