#pragma once
// Runs one coroutine on an io_context until it has finished, and returns its result (or throws
// its exception). Other work of the context runs meanwhile.
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace orvex::test {

template <class T>
T run_async(asio::io_context& ctx, asio::awaitable<T> task) {
    bool finished = false;
    std::exception_ptr error;
    auto drive = [&] {
        ctx.restart();
        while (!finished) {
            if (ctx.run_one() == 0) {
                throw std::logic_error("the task can never finish: no work left");
            }
        }
        if (error) {
            std::rethrow_exception(error);
        }
    };
    if constexpr (std::is_void_v<T>) {
        asio::co_spawn(ctx, std::move(task), [&](std::exception_ptr e) {
            error = e;
            finished = true;
        });
        drive();
    } else {
        std::optional<T> result;
        asio::co_spawn(ctx, std::move(task), [&](std::exception_ptr e, T value) {
            error = e;
            if (!e) {
                result.emplace(std::move(value));
            }
            finished = true;
        });
        drive();
        return std::move(*result);
    }
}

}  // namespace orvex::test
