// The program started as separate processes, each with its own data folder or sharing one, on
// a private runtime folder: the handshake, the five-starts race and an orderly end.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixture_server.hpp"
#include "temp_dir.hpp"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One start of the program with a private environment.
class Start {
  public:
    Start(const fs::path& data, const fs::path& home, const fs::path& runtime,
          std::vector<std::string> args) {
        std::vector<std::string> env{"ORVEXDM_DATA=" + data.string(), "HOME=" + home.string(),
                                     "XDG_RUNTIME_DIR=" + runtime.string(),
                                     "QT_QPA_PLATFORM=offscreen", "PATH=/usr/bin:/bin"};
        args.insert(args.begin(), ORVEX_GUI_PROGRAM);
        pid_ = ::fork();
        if (pid_ == 0) {
            std::vector<char*> argv;
            for (auto& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            std::vector<char*> envp;
            for (auto& e : env) {
                envp.push_back(e.data());
            }
            envp.push_back(nullptr);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }
    ~Start() {
        if (running()) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }

    bool running() {
        if (status_) {
            return false;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
            return false;
        }
        return true;
    }
    // The exit status once ended (waits at most `limit`); -1 when it did not end or was killed.
    int wait(std::chrono::milliseconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (running() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(20ms);
        }
        if (!status_ || !WIFEXITED(*status_)) {
            return -1;
        }
        return WEXITSTATUS(*status_);
    }
    void terminate() { ::kill(pid_, SIGTERM); }

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

template <class Predicate>
bool eventually(Predicate done, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class StartupTest : public ::testing::Test {
  protected:
    StartupTest() {
        fs::create_directories(runtime());
        fs::permissions(runtime(), fs::perms::owner_all);
        for (int i = 0; i < 5; ++i) {
            server.add_file("/f" + std::to_string(i) + ".bin", 1000, static_cast<std::uint32_t>(i));
        }
    }
    fs::path runtime() const { return dir / "run"; }
    fs::path data(const std::string& name = "data") const { return dir / name; }
    fs::path home() const { return dir / "home"; }
    std::string log_text() const { return read_text((data() / "logs" / "orvexdm.log").string()); }

    TempDir dir;
    FixtureServer server;
};

TEST_F(StartupTest, SecondStartHandsItsLinkOverAndEnds) {
    Start first(data(), home(), runtime(), {"--tray"});
    ASSERT_TRUE(eventually([&] { return fs::exists(runtime() / "BelmaroDM-IPC"); }));

    // The running instance opens the Add dialog for the link, which checks it at once.
    Start second(data("second"), home(), runtime(), {server.url("/f1.bin")});
    EXPECT_EQ(second.wait(), 0);
    EXPECT_FALSE(fs::exists(data("second") / "orvexdm.db"));
    EXPECT_TRUE(eventually([&] { return !server.requests_for("/f1.bin").empty(); }));

    // Capitals are no link: a plain "show", nothing is checked.
    Start third(data("third"), home(), runtime(), {"HTTP://127.0.0.1/f2.bin", "--tray"});
    EXPECT_EQ(third.wait(), 0);
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(server.requests_for("/f2.bin").empty());

    // The writers closed at once while the dialog ran on: the instance lives, and ends cleanly
    // from inside the dialog.
    first.terminate();
    EXPECT_EQ(first.wait(), 0);
    EXPECT_TRUE(log_text().ends_with(" INFO orvexdm: exit\n"));
}

TEST_F(StartupTest, FiveSimultaneousStartsMakeOneInstance) {
    std::vector<std::unique_ptr<Start>> starts;
    for (int i = 0; i < 5; ++i) {
        starts.push_back(std::make_unique<Start>(
            data(), home(), runtime(),
            std::vector<std::string>{"--tray", server.url("/f" + std::to_string(i) + ".bin")}));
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
            EXPECT_EQ(s->wait(), 0);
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

TEST_F(StartupTest, TerminationEndsLikeQuitWithTheExitRecordLast) {
    Start instance(data(), home(), runtime(), {"--tray"});
    ASSERT_TRUE(eventually([&] { return fs::exists(runtime() / "BelmaroDM-IPC"); }));
    instance.terminate();
    EXPECT_EQ(instance.wait(), 0);
    const std::string log = log_text();
    EXPECT_NE(log.find("INFO orvexdm: Orvex Download Manager 1.0.1 starting"), std::string::npos);
    EXPECT_TRUE(log.ends_with(" INFO orvexdm: exit\n")) << log;
}

TEST_F(StartupTest, WithoutADisplayItSaysSoAndEnds) {
    const fs::path out = dir / "out.txt";
    const std::string command = "env -i ORVEXDM_DATA=" + data().string() +
                                " HOME=" + home().string() + " " + ORVEX_GUI_PROGRAM + " 2>" +
                                out.string();
    const int status = std::system(command.c_str());
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(read_text(out.string()).find("orvexdm-get"), std::string::npos);
}

}  // namespace
}  // namespace orvex::test
