#pragma once
// Locks that keep the program to one running instance. A start holds the start lock (beside the
// socket) from before its handshake until it listens on the instance channel (or hands its
// message over), so two starts at the same moment never both become running instances. The
// running instance holds the data folder's lock for its whole life, so that it stays the only
// one on its database even when the channel cannot be reached.
#include <filesystem>
#include <memory>

#include "core/utils/posix_io.hpp"

namespace orvex::ipc {

class InstanceLock {
  public:
    // Opens (creating, mode 0600) the lock file; throws std::system_error when it cannot.
    explicit InstanceLock(const std::filesystem::path& path);
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Blocks until this process holds the lock. The kernel drops it when the process ends, so a
    // start that crashed never blocks the next one.
    void lock();
    // Takes the lock when nobody holds it; false at once when someone does.
    bool try_lock();
    void unlock();

  private:
    UniqueFd fd_;
};

// The data folder's lock file.
inline constexpr const char* kDataFolderLock = "orvexdm.lock";

// The data folder's lock, held; nullptr when another process holds it (an instance runs on this
// folder). Throws std::system_error when the lock file cannot be opened.
std::unique_ptr<InstanceLock> claim_data_folder(const std::filesystem::path& data_folder);

}  // namespace orvex::ipc
