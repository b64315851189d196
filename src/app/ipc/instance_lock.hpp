#pragma once
// Serialises the starts of the program: a start holds this lock from before its handshake until
// it listens on the instance channel (or hands its message over), so two starts at the same
// moment never both become running instances on one database.
#include <filesystem>

namespace orvex::ipc {

class InstanceLock {
  public:
    // Opens (creating, mode 0600) the lock file; throws std::system_error when it cannot.
    explicit InstanceLock(const std::filesystem::path& path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Blocks until this process holds the lock. The kernel drops it when the process ends, so a
    // start that crashed never blocks the next one.
    void lock();
    void unlock();

  private:
    int fd_ = -1;
};

}  // namespace orvex::ipc
