// Browser host registration in a temporary home, configuration and data folder.
#include "app/platform/host_manifests.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/platform/platform_error.hpp"
#include "app/platform/program_files.hpp"
#include "core/log/log_capture.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace orvex::platform {
namespace {

namespace fs = std::filesystem;

class NativeHost : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(program_);
        test::write_text((program_ / "orvexdm-host").string(), "#!/bin/sh\n");
    }

    std::string data_manifest() const {
        return test::read_text((home_ / "data" / "com.belmaro.orvexdm.json").string());
    }

    static std::vector<std::string> browser_folders() {
        return {"google-chrome", "chromium", "microsoft-edge", "BraveSoftware/Brave-Browser"};
    }

    fs::path browser_manifest(const std::string& browser) const {
        return home_ / "config" / browser / "NativeMessagingHosts" / "com.belmaro.orvexdm.json";
    }

    test::TempDir home_;
    test::ScopedEnv home_env_{"HOME", home_.path().string()};
    test::ScopedEnv config_env_{"XDG_CONFIG_HOME", (home_ / "config").string()};
    test::ScopedEnv data_env_{"ORVEXDM_DATA", (home_ / "data").string()};
    fs::path program_ = home_ / "opt" / "orvex";
};

fs::path firefox_manifest(const fs::path& home) {
    return home / ".mozilla" / "native-messaging-hosts" / "com.belmaro.orvexdm.json";
}

std::string expected_firefox_manifest(const std::string& escaped_path) {
    return "{\n"
           "  \"name\": \"com.belmaro.orvexdm\",\n"
           "  \"description\": \"Orvex Download Manager native host\",\n"
           "  \"path\": \"" +
           escaped_path +
           "\",\n"
           "  \"type\": \"stdio\",\n"
           "  \"allowed_extensions\": [\n"
           "    \"orvexdm@belmaro.com\"\n"
           "  ]\n"
           "}";
}

std::string expected_manifest(const std::string& escaped_path, const std::string& id) {
    return "{\n"
           "  \"name\": \"com.belmaro.orvexdm\",\n"
           "  \"description\": \"Orvex Download Manager native host\",\n"
           "  \"path\": \"" +
           escaped_path +
           "\",\n"
           "  \"type\": \"stdio\",\n"
           "  \"allowed_origins\": [\n"
           "    \"chrome-extension://" +
           id +
           "/\"\n"
           "  ]\n"
           "}";
}

TEST_F(NativeHost, ManifestByteForByteInTheDataFolderAndEveryBrowser) {
    LogCapture log;
    EXPECT_TRUE(register_native_host(program_));
    const std::string expected =
        expected_manifest((program_ / "orvexdm-host").string(), "mhkbjcpneaflodgimhkbjcpneaflodgi");
    EXPECT_EQ(data_manifest(), expected);
    for (const std::string& browser : browser_folders()) {
        EXPECT_EQ(test::read_text(browser_manifest(browser).string()), expected) << browser;
    }
    EXPECT_EQ(test::read_text(firefox_manifest(home_.path()).string()),
              expected_firefox_manifest((program_ / "orvexdm-host").string()));
    EXPECT_TRUE(log.records().empty());
}

TEST_F(NativeHost, IdentifierFileWithALineBreak) {
    fs::create_directories(program_ / "extension");
    test::write_text((program_ / "extension" / "extension_id.txt").string(),
                     " abcdefghijklmnopabcdefghijklmnop\r\n");
    EXPECT_EQ(extension_id(program_), "abcdefghijklmnopabcdefghijklmnop");
    ASSERT_TRUE(register_native_host(program_));
    EXPECT_EQ(data_manifest(), expected_manifest((program_ / "orvexdm-host").string(),
                                                 "abcdefghijklmnopabcdefghijklmnop"));
}

TEST_F(NativeHost, IdentifierFileThatIsNotUtf8Fails) {
    fs::create_directories(program_ / "extension");
    test::write_text((program_ / "extension" / "extension_id.txt").string(), "abc\xff\n");
    try {
        register_native_host(program_);
        ADD_FAILURE() << "no failure";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.code(), "extension_id");
    }
}

TEST_F(NativeHost, ProgramFolderOutsideAsciiIsEscaped) {
    const fs::path folder =
        home_ / "T\xc3\xa9l\xc3\xa9" / "\xd8\xa8\xd8\xb1\xd9\x86\xd8\xa7\xd9\x85\xd8\xac";
    fs::create_directories(folder);
    test::write_text((folder / "orvexdm-host").string(), "");
    ASSERT_TRUE(register_native_host(folder));
    const std::string escaped = home_.path().string() +
                                "/T\\u00e9l\\u00e9/\\u0628\\u0631\\u0646\\u0627\\u0645\\u062c/"
                                "orvexdm-host";
    EXPECT_EQ(data_manifest(), expected_manifest(escaped, "mhkbjcpneaflodgimhkbjcpneaflodgi"));
}

TEST_F(NativeHost, AnUnwritableBrowserFolderCostsOnlyThatBrowser) {
    const struct {
        std::string browser;
        fs::path blocked;  // a file where the browser's folder belongs: nothing can go under it
        fs::path folder;   // the folder named in the warning
    } cases[] = {
        {"chromium", home_ / "config" / "chromium",
         home_ / "config" / "chromium" / "NativeMessagingHosts"},
        {"firefox", home_ / ".mozilla", home_ / ".mozilla" / "native-messaging-hosts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.browser);
        fs::remove_all(home_ / "config");
        fs::remove_all(home_ / ".mozilla");
        fs::create_directories(c.blocked.parent_path());
        test::write_text(c.blocked.string(), "in the way");
        LogCapture log;
        EXPECT_TRUE(register_native_host(program_));
        for (const std::string& browser : browser_folders()) {
            EXPECT_EQ(fs::exists(browser_manifest(browser)), browser != c.browser) << browser;
        }
        EXPECT_EQ(fs::exists(firefox_manifest(home_.path())), c.browser != "firefox");
        const auto records = log.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, LogLevel::warning);
        EXPECT_EQ(records[0].logger, "orvexdm.win");
        const std::string prefix = "could not register " + c.folder.string() + ": ";
        EXPECT_TRUE(records[0].message.starts_with(prefix)) << records[0].message;
        EXPECT_GT(records[0].message.size(), prefix.size());
    }
}

TEST_F(NativeHost, MissingHostExecutableWritesNothing) {
    fs::remove(program_ / "orvexdm-host");
    LogCapture log;
    EXPECT_FALSE(register_native_host(program_));
    EXPECT_FALSE(fs::exists(home_ / "data" / "com.belmaro.orvexdm.json"));
    EXPECT_FALSE(fs::exists(home_ / "config"));
    EXPECT_FALSE(fs::exists(home_ / ".mozilla"));
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::info);
    EXPECT_EQ(records[0].logger, "orvexdm.win");
    EXPECT_EQ(records[0].message, "native host exe not found (" +
                                      (program_ / "orvexdm-host").string() +
                                      "); skipping registration");
}

TEST_F(NativeHost, ADataFolderThatCannotTakeTheManifestFails) {
    test::ScopedEnv data("ORVEXDM_DATA", (program_ / "orvexdm-host" / "data").string());
    try {
        register_native_host(program_);
        ADD_FAILURE() << "no failure";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.code(), "manifest");
    }
    EXPECT_FALSE(fs::exists(home_ / "config"));
}

TEST(ProgramFiles, PathsBesideTheRunningProgram) {
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(exe_command(), "\"" + exe.string() + "\"");
    EXPECT_EQ(host_exe_path(), exe.parent_path() / "orvexdm-host");
    EXPECT_EQ(extension_dir(), exe.parent_path() / "extension");
    EXPECT_EQ(extension_id(), "mhkbjcpneaflodgimhkbjcpneaflodgi");
}

}  // namespace
}  // namespace orvex::platform
