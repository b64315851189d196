#include "native_host/ipc_path.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;

TEST(IpcSocketPath, UsesAnAbsoluteRuntimeFolder) {
    ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1234");
    EXPECT_EQ(host::ipc_socket_path(), fs::path("/run/user/1234/BelmaroDM-IPC"));
}

TEST(IpcSocketPath, FallsBackToAFolderOfOurOwnUnderTheDataFolder) {
    TempDir temp;
    ScopedEnv home("HOME", temp.path().string());
    ScopedEnv appdata("APPDATA", std::nullopt);
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    struct Case {
        std::optional<std::string> runtime;
        std::optional<std::string> own;
        fs::path expected;
    };
    const Case cases[] = {
        {std::nullopt, (temp / "own").string(), temp / "own" / "ipc" / "BelmaroDM-IPC"},
        {"", (temp / "own").string(), temp / "own" / "ipc" / "BelmaroDM-IPC"},
        {"relative/run", (temp / "own").string(), temp / "own" / "ipc" / "BelmaroDM-IPC"},
        {std::nullopt, std::nullopt,
         temp / ".local" / "share" / "BelmaroDownloadManager" / "ipc" / "BelmaroDM-IPC"},
    };
    for (const auto& c : cases) {
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        ScopedEnv own("ORVEXDM_DATA", c.own);
        EXPECT_EQ(host::ipc_socket_path(), c.expected)
            << c.runtime.value_or("(unset)") << " " << c.own.value_or("(unset)");
    }
    // Only found, never made: the GUI program makes its folders.
    EXPECT_FALSE(fs::exists(temp / "own"));
}

TEST(IpcSocketPath, RefusesAFallbackFolderThatIsNotOursAlone) {
    TempDir temp;
    ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv own("ORVEXDM_DATA", temp.path().string());
    const fs::path folder = temp / "ipc";

    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_EQ(host::ipc_socket_path(), folder / "BelmaroDM-IPC");

    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec,
                    fs::perm_options::replace);
    EXPECT_EQ(host::ipc_socket_path(), fs::path());

    fs::remove(folder);
    fs::create_directory(temp / "elsewhere");
    fs::permissions(temp / "elsewhere", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directory_symlink(temp / "elsewhere", folder);
    EXPECT_EQ(host::ipc_socket_path(), fs::path());
}

}  // namespace
}  // namespace orvex::test
