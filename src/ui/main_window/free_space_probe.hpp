#pragma once
// Free space asked off the GUI thread: a dead network mount can block statvfs for tens of
// seconds, so the window shows the last answer and asks again only once the previous question
// has been answered.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orvex::ui {

class FreeSpaceProbe {
  public:
    FreeSpaceProbe();

    // Starts a query for `folder` on a detached thread unless one is still running.
    void request(const std::string& folder);
    // The last answer, absent before the first one arrives.
    std::optional<std::int64_t> last() const;

  private:
    struct State;
    // Shared with the running query, which may outlive the window.
    std::shared_ptr<State> state_;
};

}  // namespace orvex::ui
