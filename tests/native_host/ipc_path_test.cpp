#include "native_host/ipc_path.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;

TEST(IpcSocketPath, UsesAnAbsoluteRuntimeFolder) {
    ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1234");
    EXPECT_EQ(host::ipc_socket_path(), fs::path("/run/user/1234/BelmaroDM-IPC"));
}

TEST(IpcSocketPath, FallsBackToAFolderOfOurOwnUnderTheTempFolder) {
    TempDir temp;
    const std::string own = "orvexdm-" + std::to_string(::geteuid());
    struct Case {
        std::optional<std::string> runtime;
        std::optional<std::string> tmpdir;
        fs::path expected;
    };
    const Case cases[] = {
        {std::nullopt, temp.path().string(), temp / own / "BelmaroDM-IPC"},
        {"", temp.path().string(), temp / own / "BelmaroDM-IPC"},
        {"relative/run", temp.path().string(), temp / own / "BelmaroDM-IPC"},
        {std::nullopt, "relative/tmp", fs::path("/tmp") / own / "BelmaroDM-IPC"},
        {std::nullopt, std::nullopt, fs::path("/tmp") / own / "BelmaroDM-IPC"},
    };
    for (const auto& c : cases) {
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        ScopedEnv tmpdir("TMPDIR", c.tmpdir);
        const fs::path folder = c.expected.parent_path();
        // The shared /tmp case only counts when nobody has left that folder in a refused state.
        if (folder.parent_path() == "/tmp" && fs::exists(folder) &&
            fs::status(folder).permissions() != fs::perms::owner_all) {
            continue;
        }
        EXPECT_EQ(host::ipc_socket_path(), c.expected)
            << c.runtime.value_or("(unset)") << " " << c.tmpdir.value_or("(unset)");
    }
}

TEST(IpcSocketPath, RefusesAFallbackFolderThatIsNotOursAlone) {
    TempDir temp;
    ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv tmpdir("TMPDIR", temp.path().string());
    const fs::path folder = temp / ("orvexdm-" + std::to_string(::geteuid()));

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
