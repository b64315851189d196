#include "core/engine/meta_saver.hpp"

#include <filesystem>

#include "core/engine/disk.hpp"

namespace orvex {

MetaSaver::MetaSaver(std::string meta_path, std::string part_path)
    : meta_path_(std::move(meta_path)), part_path_(std::move(part_path)) {}

void MetaSaver::save(const ResumeState& state, std::uint64_t ticket) {
    std::lock_guard guard(mutex_);
    if (ticket <= done_) {
        return;
    }
    {
        UniqueFd part = open_file(part_path_, O_RDONLY);
        sync_file(part.get());
    }
    write_meta_file(meta_path_, state);
    done_ = ticket;
}

void MetaSaver::drop_pending() {
    std::lock_guard guard(mutex_);
    done_ = tickets_.load();
}

void MetaSaver::discard() {
    std::lock_guard guard(mutex_);
    done_ = tickets_.load();
    std::error_code ignored;
    std::filesystem::remove(meta_path_, ignored);
    std::filesystem::remove(meta_path_ + ".tmp", ignored);
}

}  // namespace orvex
