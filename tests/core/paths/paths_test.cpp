#include "core/paths/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace orvex {
namespace {

using test::ScopedEnv;
using test::TempDir;

TEST(DataDir, FollowsTheVariablesInOrder) {
    struct Case {
        const char* name;
        std::optional<std::string> own, appdata, xdg;
        std::string expected;  // relative to the temporary folder
    };
    const Case cases[] = {
        {"own folder used as is", "own", "app", "xdg", "own"},
        {"empty own folder is unset", "", "app", "xdg", "app/BelmaroDownloadManager"},
        {"appdata", std::nullopt, "app", "xdg", "app/BelmaroDownloadManager"},
        {"empty appdata is unset", std::nullopt, "", "xdg", "xdg/BelmaroDownloadManager"},
        {"xdg data home", "", std::nullopt, "xdg", "xdg/BelmaroDownloadManager"},
        {"no xdg", std::nullopt, std::nullopt, std::nullopt,
         "home/.local/share/BelmaroDownloadManager"},
        {"empty xdg", std::nullopt, std::nullopt, "", "home/.local/share/BelmaroDownloadManager"},
        {"relative xdg ignored", std::nullopt, std::nullopt, "relative/xdg",
         "home/.local/share/BelmaroDownloadManager"},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        auto under = [&](const std::optional<std::string>& v) -> std::optional<std::string> {
            // Relative or empty values are passed as they are.
            if (!v || v->empty() || v->starts_with("relative")) {
                return v;
            }
            return (tmp / *v).string();
        };
        ScopedEnv own("ORVEXDM_DATA", under(c.own));
        ScopedEnv appdata("APPDATA", under(c.appdata));
        ScopedEnv xdg("XDG_DATA_HOME", under(c.xdg));
        ScopedEnv home("HOME", (tmp / "home").string());

        fs::path dir = data_dir();
        EXPECT_EQ(dir, tmp / c.expected) << c.name;
        EXPECT_TRUE(fs::is_directory(tmp / c.expected)) << c.name;
        EXPECT_EQ(data_dir(), dir) << c.name << ": an existing folder is no error";
    }
}

TEST(DataDir, FailsWithTheFileSystemError) {
    TempDir tmp;
    std::ofstream(tmp / "occupied") << "a file, not a folder";
    ScopedEnv own("ORVEXDM_DATA", (tmp / "occupied").string());
    EXPECT_THROW(data_dir(), fs::filesystem_error);
    EXPECT_THROW(log_dir(), fs::filesystem_error);
}

TEST(LogDir, CreatesTheDataFolderAndItsLogsFolder) {
    TempDir tmp;
    ScopedEnv own("ORVEXDM_DATA", (tmp / "not" / "yet").string());
    ASSERT_FALSE(fs::exists(tmp / "not"));

    EXPECT_EQ(log_dir(), tmp / "not" / "yet" / "logs");
    EXPECT_TRUE(fs::is_directory(tmp / "not" / "yet" / "logs"));
    EXPECT_EQ(log_dir(), tmp / "not" / "yet" / "logs");
}

TEST(LogDir, CreatesMissingFoldersForTheUserAlone) {
    TempDir tmp;
    fs::create_directory(tmp / "shared");
    fs::permissions(tmp / "shared", fs::perms::all, fs::perm_options::replace);
    ScopedEnv own("ORVEXDM_DATA", (tmp / "shared" / "data").string());
    log_dir();
    for (const fs::path& made : {tmp / "shared" / "data", tmp / "shared" / "data" / "logs"}) {
        EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
    }
    // A folder that was there is not the program's to change.
    EXPECT_EQ(fs::status(tmp / "shared").permissions() & fs::perms::all, fs::perms::all);
}

TEST(DataDir, ClosesTheProgramsOwnFolderFoundOpenToOthers) {
    struct Case {
        const char* name;
        const char* variable;
        std::string folder;  // under the temporary folder
        bool closed;
    };
    const Case cases[] = {
        {"xdg data home", "XDG_DATA_HOME", "BelmaroDownloadManager", true},
        {"appdata", "APPDATA", "BelmaroDownloadManager", true},
        {"own folder of the program's name", "ORVEXDM_DATA", "BelmaroDownloadManager/", true},
        {"own folder of another name, the user's choice", "ORVEXDM_DATA", "mine", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const fs::path folder = tmp / c.folder;
        fs::create_directories(folder);
        fs::permissions(folder,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::replace);
        ScopedEnv own("ORVEXDM_DATA", std::nullopt);
        ScopedEnv appdata("APPDATA", std::nullopt);
        ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
        ScopedEnv chosen(c.variable, std::string(c.variable) == "ORVEXDM_DATA"
                                         ? folder.string()
                                         : tmp.path().string());

        EXPECT_EQ(fs::canonical(data_dir()), fs::canonical(folder));
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all,
                  c.closed ? fs::perms::owner_all
                           : fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    }
}

TEST(ConfigDir, TakesAnAbsoluteXdgConfigHomeElseDotConfigAndCreatesNothing) {
    struct Case {
        const char* name;
        std::optional<std::string> xdg;  // relative to the temporary folder when absolute
        std::string expected;            // relative to the temporary folder
    };
    const Case cases[] = {
        {"xdg config home", "config", "config"},
        {"unset", std::nullopt, "home/.config"},
        {"empty", "", "home/.config"},
        {"relative ignored", "relative/config", "home/.config"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        std::optional<std::string> xdg = c.xdg;
        if (xdg && !xdg->empty() && !xdg->starts_with("relative")) {
            xdg = (tmp / *xdg).string();
        }
        ScopedEnv config("XDG_CONFIG_HOME", xdg);
        ScopedEnv home("HOME", (tmp / "home").string());
        EXPECT_EQ(config_dir(), tmp / c.expected);
        EXPECT_FALSE(fs::exists(tmp / c.expected));
    }
}

TEST(DefaultDownloadRoot, IsUnderHomeAndNotCreated) {
    TempDir tmp;
    ScopedEnv home("HOME", (tmp / "home").string());
    EXPECT_EQ(default_download_root(), tmp / "home" / "Downloads" / "Orvex Downloads");
    EXPECT_FALSE(fs::exists(tmp / "home"));
}

TEST(HomeDir, FallsBackToThePasswordEntry) {
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    for (const std::optional<std::string>& value : {std::optional<std::string>(), {""}}) {
        ScopedEnv home("HOME", value);
        EXPECT_EQ(home_dir(), fs::path(entry->pw_dir));
    }
}

TEST(AppDir, IsTheFolderOfThisProgram) {
    EXPECT_EQ(fs::canonical(app_dir()), fs::canonical(ORVEX_TEST_BINARY_DIR));
}

TEST(Resource, PrefersTheConfiguredFolder) {
    ScopedEnv resources("ORVEXDM_RESOURCES", "/opt/orvex/share");
    EXPECT_EQ(resource("assets", "icon.png"), fs::path("/opt/orvex/share/assets/icon.png"));
    EXPECT_EQ(resource(), fs::path("/opt/orvex/share"));
}

TEST(Resource, IsInTheProgramFolderOtherwise) {
    for (const std::optional<std::string>& value : {std::optional<std::string>(), {""}}) {
        ScopedEnv resources("ORVEXDM_RESOURCES", value);
        EXPECT_EQ(resource("assets", "logo.png"), app_dir() / "assets" / "logo.png");
        EXPECT_EQ(resource_dir(), app_dir());
    }
}

}  // namespace
}  // namespace orvex
