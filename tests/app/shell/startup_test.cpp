// The program started as separate processes, each with its own data folder or sharing one, on
// a private runtime folder or without one: the handshake, the five-starts race, one instance per
// data folder and an orderly end.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "child_process.hpp"
#include "eventually.hpp"
#include "fixture_server.hpp"
#include "temp_dir.hpp"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class StartupTest : public ::testing::Test {
  protected:
    StartupTest() {
        fs::create_directories(runtime());
        fs::permissions(runtime(), fs::perms::owner_all);
        for (int i = 0; i < 5; ++i) {
            server.add_file("/f" + std::to_string(i) + ".bin", 1000, static_cast<std::uint32_t>(i));
        }
    }
    // One start of the program with a private environment: in `runtime` when given, else with no
    // runtime folder and a temp folder of the test's own.
    std::unique_ptr<ChildProcess> start_in(const fs::path& data, std::vector<std::string> args,
                                           std::optional<fs::path> runtime_folder,
                                           const fs::path& err = {}) const {
        args.insert(args.begin(), ORVEX_GUI_PROGRAM);
        ChildOptions options;
        options.env =
            std::vector<std::string>{"ORVEXDM_DATA=" + data.string(), "HOME=" + home().string(),
                                     "QT_QPA_PLATFORM=offscreen", "PATH=/usr/bin:/bin"};
        options.env->push_back(runtime_folder ? "XDG_RUNTIME_DIR=" + runtime_folder->string()
                                              : "TMPDIR=" + temp().string());
        if (!err.empty()) {
            options.err = Stream::file(err.string());
        }
        return std::make_unique<ChildProcess>(std::move(args), std::move(options));
    }
    std::unique_ptr<ChildProcess> start(const fs::path& data, std::vector<std::string> args) const {
        return start_in(data, std::move(args), runtime());
    }
    fs::path runtime() const { return dir / "run"; }
    fs::path data(const std::string& name = "data") const { return dir / name; }
    fs::path home() const { return dir / "home"; }
    fs::path temp() const { return dir / "tmp"; }
    std::string log_text() const { return read_text((data() / "logs" / "orvexdm.log").string()); }

    TempDir dir;
    FixtureServer server;
};

TEST_F(StartupTest, SecondStartHandsItsLinkOverAndEnds) {
    const auto first = start(data(), {"--tray"});
    ASSERT_TRUE(eventually([&] { return fs::exists(runtime() / "BelmaroDM-IPC"); }));

    // The running instance opens the Add dialog for the link, which checks it at once.
    const auto second = start(data("second"), {server.url("/f1.bin")});
    EXPECT_EQ(exit_code(second->wait_for(20s)), 0);
    EXPECT_FALSE(fs::exists(data("second") / "orvexdm.db"));
    EXPECT_TRUE(eventually([&] { return !server.requests_for("/f1.bin").empty(); }));

    // Capitals are no link: a plain "show", nothing is checked.
    const auto third = start(data("third"), {"HTTP://127.0.0.1/f2.bin", "--tray"});
    EXPECT_EQ(exit_code(third->wait_for(20s)), 0);
    EXPECT_TRUE(first->running());
    EXPECT_TRUE(server.requests_for("/f2.bin").empty());

    // The writers closed at once while the dialog ran on: the instance lives, and ends cleanly
    // from inside the dialog.
    first->signal(SIGTERM);
    EXPECT_EQ(exit_code(first->wait_for(20s)), 0);
    EXPECT_TRUE(log_text().ends_with(" INFO orvexdm: exit\n"));
}

TEST_F(StartupTest, FiveSimultaneousStartsMakeOneInstance) {
    std::vector<std::unique_ptr<ChildProcess>> starts;
    for (int i = 0; i < 5; ++i) {
        starts.push_back(start(data(), {"--tray", server.url("/f" + std::to_string(i) + ".bin")}));
    }
    // Four hand their links over and end; one stays and checks all five links.
    ASSERT_TRUE(eventually(
        [&] {
            int ended = 0;
            for (auto& s : starts) {
                ended += s->running() ? 0 : 1;
            }
            return ended == 4;
        },
        30s));
    int instances = 0;
    for (auto& s : starts) {
        if (s->running()) {
            ++instances;
        } else {
            EXPECT_EQ(exit_code(s->wait_for(20s)), 0);
        }
    }
    EXPECT_EQ(instances, 1);
    EXPECT_TRUE(eventually([&] {
        for (int i = 0; i < 5; ++i) {
            if (server.requests_for("/f" + std::to_string(i) + ".bin").empty()) {
                return false;
            }
        }
        return true;
    }));
}

TEST_F(StartupTest, AFolderPlantedInTheTempFolderDoesNotSplitTheProgram) {
    // Without a runtime folder, another user could have made the temp folder's
    // "orvexdm-<uid>" first, open to all; the channel must not depend on it.
    const fs::path planted = temp() / ("orvexdm-" + std::to_string(::geteuid()));
    fs::create_directories(planted);
    fs::permissions(planted, fs::perms::all, fs::perm_options::replace);

    const auto first = start_in(data(), {"--tray"}, std::nullopt);
    ASSERT_TRUE(eventually([&] { return fs::exists(data() / "ipc" / "BelmaroDM-IPC"); }));
    struct stat folder {};
    ASSERT_EQ(::stat((data() / "ipc").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    const auto second = start_in(data(), {server.url("/f1.bin")}, std::nullopt);
    EXPECT_EQ(exit_code(second->wait_for(20s)), 0);
    EXPECT_TRUE(eventually([&] { return !server.requests_for("/f1.bin").empty(); }));
    EXPECT_TRUE(first->running());
    EXPECT_TRUE(fs::is_empty(planted));
}

TEST_F(StartupTest, TwoInstancesNeverRunOnOneDataFolder) {
    // Two sessions with runtime folders of their own: the second cannot reach the first.
    const fs::path other_runtime = dir / "run2";
    fs::create_directories(other_runtime);
    fs::permissions(other_runtime, fs::perms::owner_all, fs::perm_options::replace);
    const auto first = start(data(), {"--tray"});
    ASSERT_TRUE(eventually([&] { return fs::exists(runtime() / "BelmaroDM-IPC"); }));

    const fs::path err = dir / "second-err.txt";
    const auto second = start_in(data(), {"--tray"}, other_runtime, err);
    const int status = exit_code(second->wait_for(20s));
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1);
    EXPECT_NE(read_text(err.string()).find("already running"), std::string::npos);
    EXPECT_FALSE(fs::exists(other_runtime / "BelmaroDM-IPC"));
    EXPECT_TRUE(first->running());
    EXPECT_NE(log_text().find(
                  "ERROR orvexdm: another instance runs on this data folder and does not answer"),
              std::string::npos);

    // The lock goes with the instance: the next start in the other session runs.
    first->signal(SIGTERM);
    EXPECT_EQ(exit_code(first->wait_for(20s)), 0);
    const auto third = start_in(data(), {"--tray"}, other_runtime);
    EXPECT_TRUE(eventually([&] { return fs::exists(other_runtime / "BelmaroDM-IPC"); }));
    EXPECT_TRUE(third->running());
}

TEST_F(StartupTest, TerminationEndsLikeQuitWithTheExitRecordLast) {
    const auto instance = start(data(), {"--tray"});
    // The program takes SIGTERM only once its start is over. The last browser manifest it
    // registers is the latest sign of that from outside; its socket comes much earlier.
    const fs::path last_manifest = home() / ".config" / "BraveSoftware" / "Brave-Browser" /
                                   "NativeMessagingHosts" / "com.belmaro.orvexdm.json";
    ASSERT_TRUE(eventually([&] { return fs::exists(last_manifest); }));
    instance->signal(SIGTERM);
    EXPECT_EQ(exit_code(instance->wait_for(20s)), 0);
    const std::string log = log_text();
    EXPECT_NE(log.find("INFO orvexdm: Orvex Download Manager 1.0.1 starting"), std::string::npos);
    EXPECT_TRUE(log.ends_with(" INFO orvexdm: exit\n")) << log;
}

TEST_F(StartupTest, TrayStartWithoutATrayShowsTheWindow) {
    // Offscreen has no tray, as GNOME: a start for the tray must still show that it runs.
    const auto instance = start(data(), {"--tray"});
    ASSERT_TRUE(eventually([&] {
        return fs::exists(data() / "logs" / "orvexdm.log") &&
               log_text().find("INFO orvexdm: window shown on offscreen") != std::string::npos;
    }));
    instance->signal(SIGTERM);
    EXPECT_EQ(exit_code(instance->wait_for(20s)), 0);
}

TEST_F(StartupTest, EachTerminationSignalEndsItCleanlyWhileTheStartUpDialogIsOpen) {
    for (const int signo : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signo);
        fs::remove_all(data());
        server.clear_log();
        // A start with a link opens the Add dialog, which probes the link at once.
        const auto instance = start(data(), {server.url("/f3.bin")});
        ASSERT_TRUE(eventually([&] { return !server.requests_for("/f3.bin").empty(); }));
        instance->signal(signo);
        EXPECT_EQ(exit_code(instance->wait_for(20s)), 0);
        EXPECT_TRUE(log_text().ends_with(" INFO orvexdm: exit\n")) << log_text();
    }
}

TEST_F(StartupTest, ASignalBeforeTheEventLoopRunsEndsItCleanly) {
    // The first record is written before anything else is created: from then on a signal at
    // any moment of the start (database, engine, window, socket) ends it the same way.
    const auto instance = start(data(), {server.url("/f4.bin")});
    ASSERT_TRUE(eventually([&] {
        return fs::exists(data() / "logs" / "orvexdm.log") &&
               log_text().find("starting") != std::string::npos;
    }));
    instance->signal(SIGTERM);
    EXPECT_EQ(exit_code(instance->wait_for(20s)), 0);
    EXPECT_TRUE(log_text().ends_with(" INFO orvexdm: exit\n")) << log_text();
}

TEST_F(StartupTest, WithoutADisplayItSaysSoAndEnds) {
    // No display at all, a stale X display, a stale Wayland display, a forced X platform on a
    // stale display: the one sentence and status 1, never Qt's abort.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"DISPLAY=:4711"},
        {"WAYLAND_DISPLAY=no-compositor", "XDG_RUNTIME_DIR=" + runtime().string()},
        {"DISPLAY=:4711", "WAYLAND_DISPLAY=no-compositor", "XDG_SESSION_TYPE=wayland",
         "XDG_RUNTIME_DIR=" + runtime().string()},
        {"QT_QPA_PLATFORM=xcb", "DISPLAY=:4711"},
    };
    for (const auto& env : cases) {
        SCOPED_TRACE(env.empty() ? std::string("none") : env[0]);
        const fs::path out = dir / "out.txt";
        ChildOptions options;
        options.env =
            std::vector<std::string>{"ORVEXDM_DATA=" + data().string(), "HOME=" + home().string()};
        options.env->insert(options.env->end(), env.begin(), env.end());
        options.err = Stream::file(out.string());
        ChildProcess program({ORVEX_GUI_PROGRAM}, std::move(options));
        EXPECT_EQ(exit_code(program.wait_for(20s)), 1);
        const std::string said = read_text(out.string());
        EXPECT_TRUE(said.starts_with("OrvexDownloadManager needs a graphical desktop (")) << said;
        EXPECT_TRUE(said.ends_with("; for downloads without one, use orvexdm-get.\n")) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

}  // namespace
}  // namespace orvex::test
