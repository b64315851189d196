// Where the socket lives: the runtime folder when there is one, else a private folder of ours
// under the temp folder, never one that someone else could have planted.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/ipc/instance_lock.hpp"
#include "app/ipc/socket_path.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace orvex::ipc {
namespace {

namespace fs = std::filesystem;

TEST(SocketPath, RuntimeFolderWhenAbsolute) {
    test::TempDir runtime;
    test::ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().string());
    EXPECT_EQ(socket_path(), runtime.path() / "BelmaroDM-IPC");
}

TEST(SocketPath, PrivateTempFolderOtherwise) {
    test::TempDir temp;
    const fs::path folder = temp / ("orvexdm-" + std::to_string(::geteuid()));
    for (const char* runtime : {"", "relative/run"}) {
        SCOPED_TRACE(runtime);
        test::ScopedEnv env("XDG_RUNTIME_DIR", std::string(runtime));
        test::ScopedEnv tmp("TMPDIR", temp.path().string());
        EXPECT_EQ(socket_path(), folder / "BelmaroDM-IPC");
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
}

TEST(SocketPath, RefusesAFolderOthersCanEnterOrALink) {
    test::TempDir temp;
    test::ScopedEnv env("XDG_RUNTIME_DIR", std::nullopt);
    test::ScopedEnv tmp("TMPDIR", temp.path().string());
    const fs::path folder = temp / ("orvexdm-" + std::to_string(::geteuid()));

    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::all);
    EXPECT_THROW(socket_path(), fs::filesystem_error);

    fs::remove(folder);
    fs::create_directory(temp / "elsewhere");
    fs::permissions(temp / "elsewhere", fs::perms::owner_all);
    fs::create_directory_symlink(temp / "elsewhere", folder);
    EXPECT_THROW(socket_path(), fs::filesystem_error);
}

TEST(InstanceLock, SecondHolderWaitsForTheFirst) {
    test::TempDir dir;
    InstanceLock first(dir / "lock");
    first.lock();
    // Another open file description in this process stands for another start.
    InstanceLock second(dir / "lock");
    std::atomic<bool> taken{false};
    std::thread waiter([&] {
        second.lock();
        taken = true;
        second.unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(taken.load());
    first.unlock();
    waiter.join();
    EXPECT_TRUE(taken.load());
}

}  // namespace
}  // namespace orvex::ipc
