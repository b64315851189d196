// Where the socket lives: the runtime folder when there is one, else a private folder of ours
// under the data folder, never one that someone else could have planted; and the locks that keep
// one instance.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/ipc/instance_lock.hpp"
#include "app/ipc/socket_path.hpp"
#include "native_host/ipc_path.hpp"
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

TEST(SocketPath, PrivateFolderUnderTheDataFolderOtherwise) {
    test::TempDir temp;
    test::ScopedEnv data("ORVEXDM_DATA", (temp / "data").string());
    // A folder in the temp folder that anyone could have made first plays no part.
    test::ScopedEnv tmp("TMPDIR", temp.path().string());
    const fs::path planted = temp / ("orvexdm-" + std::to_string(::geteuid()));
    fs::create_directory(planted);
    fs::permissions(planted, fs::perms::all);
    for (const char* runtime : {"", "relative/run"}) {
        SCOPED_TRACE(runtime);
        test::ScopedEnv env("XDG_RUNTIME_DIR", std::string(runtime));
        EXPECT_EQ(socket_path(), temp / "data" / "ipc" / "BelmaroDM-IPC");
        struct stat info {};
        ASSERT_EQ(::stat((temp / "data" / "ipc").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
}

TEST(SocketPath, RefusesAFolderOthersCanEnterOrALink) {
    test::TempDir temp;
    test::ScopedEnv env("XDG_RUNTIME_DIR", std::nullopt);
    test::ScopedEnv data("ORVEXDM_DATA", temp.path().string());
    const fs::path folder = temp / "ipc";

    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::all);
    EXPECT_THROW(socket_path(), fs::filesystem_error);

    fs::remove(folder);
    fs::create_directory(temp / "elsewhere");
    fs::permissions(temp / "elsewhere", fs::perms::owner_all);
    fs::create_directory_symlink(temp / "elsewhere", folder);
    EXPECT_THROW(socket_path(), fs::filesystem_error);
}

// The browser host finds the socket by its own code: both rules must name the same place.
TEST(SocketPath, TheBrowserHostNamesTheSamePlace) {
    test::TempDir temp;
    test::ScopedEnv home("HOME", temp.path().string());
    struct Case {
        const char* name;
        std::optional<std::string> runtime, own, xdg;
    };
    const Case cases[] = {
        {"runtime folder", (temp / "run").string(), (temp / "own").string(), std::nullopt},
        {"own data folder", std::nullopt, (temp / "own").string(), std::nullopt},
        {"xdg data home", std::nullopt, std::nullopt, (temp / "xdg").string()},
        {"home", "relative", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        test::ScopedEnv own("ORVEXDM_DATA", c.own);
        test::ScopedEnv appdata("APPDATA", std::nullopt);
        test::ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        const fs::path app_side = socket_path();
        EXPECT_EQ(host::ipc_socket_path(), app_side);
        EXPECT_TRUE(app_side.string().starts_with(temp.path().string())) << app_side;
    }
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

TEST(InstanceLock, TheDataFolderHasOneHolderAtATime) {
    test::TempDir data;
    auto first = claim_data_folder(data.path());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(fs::is_regular_file(data / "orvexdm.lock"));
    // Another open file description stands for another process.
    EXPECT_EQ(claim_data_folder(data.path()), nullptr);
    first.reset();
    EXPECT_NE(claim_data_folder(data.path()), nullptr);
}

}  // namespace
}  // namespace orvex::ipc
