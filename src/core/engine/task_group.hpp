#pragma once
// Sibling tasks of one loop that end together: the first failure, or the cancellation of the
// task that waits for the group, cancels the others; all are awaited before the wait returns.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/steady_timer.hpp>
#include <exception>
#include <list>

namespace orvex {

class TaskGroup {
  public:
    explicit TaskGroup(const asio::any_io_executor& executor);
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // Starts `task`. The group is done once every required task has ended; tasks that are not
    // required (a watcher) are then cancelled.
    void spawn(asio::awaitable<void> task, bool required = true);
    // False once the group has begun to stop its tasks: a task spawned then would not be stopped.
    bool accepting() const { return !stopping_; }

    // Waits until the group is done, a task fails or the waiting task is cancelled; then cancels
    // the tasks still running and waits for them (their own failures are dropped). Rethrows the
    // first failure, or operation_aborted when the waiting task was cancelled. Must be awaited
    // once before the group is destroyed.
    asio::awaitable<void> wait();

  private:
    struct Member {
        asio::cancellation_signal signal;
        bool required = true;
        bool done = false;
    };
    asio::awaitable<void> sleep_until_woken();

    asio::any_io_executor executor_;
    asio::steady_timer wake_;
    std::list<Member> members_;
    int running_ = 0;
    int required_running_ = 0;
    bool stopping_ = false;
    std::exception_ptr first_error_;
};

}  // namespace orvex
