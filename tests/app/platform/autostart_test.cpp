// The autostart entry in a temporary home and configuration folder.
#include "app/platform/autostart.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/platform/platform_error.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace orvex::platform {
namespace {

namespace fs = std::filesystem;

class Autostart : public ::testing::Test {
  protected:
    test::TempDir home_;
    test::ScopedEnv home_env_{"HOME", home_.path().string()};
    test::ScopedEnv config_env_{"XDG_CONFIG_HOME", (home_ / "config").string()};
    fs::path entry_ = home_ / "config" / "autostart" / "BelmaroDownloadManager.desktop";
};

TEST_F(Autostart, OnWritesAnEntryThatStartsTheProgramInTheTray) {
    EXPECT_FALSE(is_autostart());
    set_autostart(true);
    EXPECT_EQ(autostart_path(), entry_);
    EXPECT_TRUE(is_autostart());
    const std::string exe = fs::read_symlink("/proc/self/exe").string();
    const std::string text = test::read_text(entry_.string());
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\n")) << text;
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nName=Orvex Download Manager\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nExec=\"" + exe + "\" --tray\n"), std::string::npos) << text;
    EXPECT_EQ(fs::status(entry_).permissions() & fs::perms::others_read, fs::perms::others_read);

    set_autostart(true);  // again: replaced, not doubled
    EXPECT_EQ(test::read_text(entry_.string()), text);
}

TEST_F(Autostart, OffRemovesTheEntryAndMayBeRepeated) {
    set_autostart(true);
    set_autostart(false);
    EXPECT_FALSE(fs::exists(entry_));
    EXPECT_FALSE(is_autostart());
    EXPECT_NO_THROW(set_autostart(false));
    EXPECT_FALSE(is_autostart());
}

TEST_F(Autostart, AnyFileOfThatNameCounts) {
    fs::create_directories(entry_.parent_path());
    test::write_text(entry_.string(), "[Desktop Entry]\nExec=/usr/bin/another-program\n");
    EXPECT_TRUE(is_autostart());
}

TEST_F(Autostart, WithoutXdgConfigHomeTheHomeConfigFolderIsUsed) {
    for (const char* value : {"", "relative/config"}) {
        test::ScopedEnv config(std::string("XDG_CONFIG_HOME"), std::string(value));
        set_autostart(true);
        EXPECT_TRUE(fs::exists(home_ / ".config" / "autostart" / "BelmaroDownloadManager.desktop"))
            << "XDG_CONFIG_HOME=" << value;
        set_autostart(false);
    }
}

TEST(DesktopExecArgument, QuotesAndEscapesForTheExecKey) {
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/Orvex DM/OrvexDownloadManager", R"("/opt/Orvex DM/OrvexDownloadManager")"},
        {"/opt/a\"b", R"("/opt/a\\"b")"},
        {"/opt/$HOME/`x`", R"("/opt/\\$HOME/\\`x\\`")"},
        {"/opt/back\\slash", R"("/opt/back\\\\slash")"},
        {"/opt/100%/run", R"("/opt/100%%/run")"},
        {"/opt/new\nline", R"("/opt/new\nline")"},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(desktop_exec_argument(path), expected) << path;
    }
}

TEST_F(Autostart, AFolderThatCannotTakeTheEntryFails) {
    fs::create_directories(home_ / "config");
    test::write_text((home_ / "config" / "autostart").string(), "a file, not a folder");
    try {
        set_autostart(true);
        ADD_FAILURE() << "no failure";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.code(), "autostart");
    }
    EXPECT_FALSE(is_autostart());
}

}  // namespace
}  // namespace orvex::platform
