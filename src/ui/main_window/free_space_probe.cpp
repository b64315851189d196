#include "ui/main_window/free_space_probe.hpp"

#include <atomic>
#include <thread>

#include "core/manager/stats.hpp"

namespace orvex::ui {

struct FreeSpaceProbe::State {
    std::atomic<bool> busy{false};
    std::atomic<std::int64_t> bytes{-1};
};

FreeSpaceProbe::FreeSpaceProbe() : state_(std::make_shared<State>()) {}

void FreeSpaceProbe::request(const std::string& folder) {
    if (state_->busy.exchange(true)) {
        return;
    }
    std::thread([state = state_, folder] {
        state->bytes = free_space_for(folder);
        state->busy = false;
    }).detach();
}

std::optional<std::int64_t> FreeSpaceProbe::last() const {
    const std::int64_t bytes = state_->bytes.load();
    if (bytes < 0) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace orvex::ui
