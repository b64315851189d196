// orvexdm-host as a black box: a copy of it in a temporary program folder, a test listener on
// the instance socket, and a fake GUI program beside it where a test needs one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "ci_skip.hpp"
#include "core/program/identity.hpp"
#include "eventually.hpp"
#include "host_process.hpp"
#include "native_host/host_error.hpp"
#include "scoped_env.hpp"
#include "socket_listener.hpp"
#include "temp_dir.hpp"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kOkTrue = std::string("\x0c\0\0\0", 4) + R"({"ok": true})";
const std::string kOkFalse = std::string("\x0d\0\0\0", 4) + R"({"ok": false})";

class HostTest : public ::testing::Test {
  protected:
    HostTest() {
        fs::create_directory(program_folder());
        fs::create_directory(runtime_folder());
        fs::permissions(runtime_folder(), fs::perms::owner_all, fs::perm_options::replace);
        fs::copy_file(ORVEX_HOST_EXE, program_folder() / "orvexdm-host");
    }

    fs::path program_folder() const { return temp_ / "program"; }
    fs::path runtime_folder() const { return temp_ / "run"; }
    fs::path socket_path() const { return runtime_folder() / "BelmaroDM-IPC"; }
    fs::path host_exe() const { return program_folder() / "orvexdm-host"; }

    void add_fake_app(std::chrono::milliseconds listen_after) {
        fs::copy_file(ORVEX_FAKE_APP_EXE, program_folder() / "OrvexDownloadManager");
        write_text((program_folder() / "listen-after-ms").string(),
                   std::to_string(listen_after.count()));
    }

    TempDir temp_;
    ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", runtime_folder().string()};
};

std::map<std::string, std::string> read_report(const fs::path& path) {
    std::map<std::string, std::string> report;
    std::istringstream lines(read_text(path.string()));
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        report[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return report;
}

// Children of `pid` that are still in the process table, zombies included.
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string content;
        if (!std::getline(stat, content)) {
            continue;
        }
        // Fields after the command's closing parenthesis: state, then the parent's id.
        std::istringstream rest(content.substr(content.rfind(')') + 1));
        char state = 0;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == pid) {
            children.push_back(std::stoi(entry.path().filename().string()));
        }
    }
    return children;
}

TEST_F(HostTest, InputEndingBeforeAWholeLengthEndsQuietlyWithStatusZero) {
    for (const std::string& input : {std::string(), std::string("\x05\0\0", 3)}) {
        ChildProcess host = start_host(host_exe());
        host.write_input(input);
        host.close_input();
        EXPECT_EQ(host.read_all_output(5s), "") << input.size() << " bytes";
        EXPECT_EQ(exit_code(host.wait_for(5s)), 0) << input.size() << " bytes";
    }
}

struct Forwarded {
    std::string body;
    std::string line;
};

TEST_F(HostTest, ForwardsEachRequestAsOneLineInTheOrderReceivedAndAnswersOkTrue) {
    const Forwarded cases[] = {
        {R"({"cmd":"add","url":"http://127.0.0.1/a.bin","headers":{"Referer":"http://127.0.0.1/","Cookie":"k=v"},"filename":"a.bin"})",
         R"({"cmd": "add", "url": "http://127.0.0.1/a.bin", "headers": {"Referer": "http://127.0.0.1/", "Cookie": "k=v"}, "filename": "a.bin"})"},
        {R"({"url":"http://v/","cmd":"video"})", R"({"url": "http://v/", "cmd": "video"})"},
        {R"({"cmd":"add","url":"http://h/\u0645\u0644\u0641","filename":"ملف.zip"})",
         R"({"cmd": "add", "url": "http://h/ملف", "filename": "ملف.zip"})"},
        {R"({"cmd":"add","url":"http://h/","filename":"two\nlines \"q\""})",
         R"({"cmd": "add", "url": "http://h/", "filename": "two\nlines \"q\""})"},
        {R"([1, "two", null, 2.5, {}])", R"([1, "two", null, 2.5, {}])"},
        {R"("show")", R"("show")"},
    };
    SocketListener listener(socket_path());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ChildProcess host = start_host(host_exe());
        host.write_input(frame(cases[i].body));
        host.close_input();
        EXPECT_EQ(host.read_all_output(5s), kOkTrue) << cases[i].body;
        EXPECT_EQ(exit_code(host.wait_for(5s)), 0) << cases[i].body;
        const auto lines = listener.wait_for(i + 1, 5s);
        ASSERT_EQ(lines.size(), i + 1) << cases[i].body;
        EXPECT_EQ(lines[i], cases[i].line + "\n");
    }
}

struct CallingConvention {
    const char* browser;
    std::vector<std::string> arguments;
    std::string named;  // how the host's error line names the caller
};

TEST_F(HostTest, EitherBrowsersArgumentsLeaveTheLineAndTheReplyAloneAndNameTheCallerOnFailure) {
    const std::string origin = "chrome-extension://eekmpmndnkodomdlfonkmahojncahhii/";
    const CallingConvention conventions[] = {
        {"none", {}, ""},
        {"chromium", {origin}, " for " + origin},
        {"chromium with its parent window", {origin, "--parent-window=0"}, " for " + origin},
        {"firefox",
         {"/home/u/.mozilla/native-messaging-hosts/com.belmaro.orvexdm.json",
          "orvexdm@belmaro.com"},
         " for orvexdm@belmaro.com"},
    };
    const std::string request =
        R"({"cmd":"add","url":"http://127.0.0.1/a.bin","headers":{"User-Agent":"Mozilla/5.0"}})";
    const std::string line =
        R"({"cmd": "add", "url": "http://127.0.0.1/a.bin", "headers": {"User-Agent": "Mozilla/5.0"}})"
        "\n";
    SocketListener listener(socket_path());
    for (std::size_t i = 0; i < std::size(conventions); ++i) {
        const CallingConvention& convention = conventions[i];
        ChildProcess host = start_host(host_exe(), convention.arguments);
        host.write_input(frame(request));
        host.close_input();
        EXPECT_EQ(host.read_all_output(5s), kOkTrue) << convention.browser;
        EXPECT_EQ(exit_code(host.wait_for(5s)), 0) << convention.browser;
        const auto lines = listener.wait_for(i + 1, 5s);
        ASSERT_EQ(lines.size(), i + 1) << convention.browser;
        EXPECT_EQ(lines[i], line) << convention.browser;

        const fs::path errors = temp_ / "host-errors";
        ChildProcess failing = start_host(host_exe(), convention.arguments, errors);
        failing.write_input(frame("not json"));
        failing.close_input();
        EXPECT_EQ(exit_code(failing.wait_for(5s)), static_cast<int>(host::HostError::bad_json))
            << convention.browser;
        EXPECT_EQ(read_text(errors.string()), "orvexdm-host" + convention.named + ": " +
                                                  host::host_error_text(host::HostError::bad_json) +
                                                  "\n")
            << convention.browser;
    }
}

struct PingCase {
    const char* name;
    bool program_beside_the_host;
    bool listening;
    std::string program_answer;  // what the listener writes back; empty: nothing, as before pings
    std::string reply;           // the host's answer, after the versions it always names
};

TEST_F(HostTest, AnswersAPingItselfWithTheVersionsAndNeverStartsTheProgram) {
    const std::string host_version = std::string(program::kVersion);
    const PingCase cases[] = {
        {"nothing installed beside the host", false, false, "",
         R"("program_found": false, "program_running": false})"},
        {"program installed, not running", true, false, "",
         R"("program_found": true, "program_running": false})"},
        {"program running", true, true, "{\"version\": \"9.8.7\"}\n",
         R"("program_found": true, "program_running": true, "program_version": "9.8.7"})"},
        {"program older than the ping", true, true, "",
         R"("program_found": true, "program_running": true})"},
    };
    for (const PingCase& ping : cases) {
        fs::remove(program_folder() / "OrvexDownloadManager");
        fs::remove(program_folder() / "fake-starts");
        if (ping.program_beside_the_host) {
            add_fake_app(0ms);
        }
        std::optional<SocketListener> listener;
        if (ping.listening) {
            listener.emplace(socket_path(), ping.program_answer);
        }
        ChildProcess host = start_host(host_exe());
        host.write_input(frame(R"({"cmd":"ping"})"));
        host.close_input();
        EXPECT_EQ(host.read_all_output(10s),
                  frame(R"({"ok": true, "host_version": ")" + host_version + "\", " + ping.reply))
            << ping.name;
        EXPECT_EQ(exit_code(host.wait_for(5s)), 0) << ping.name;
        if (listener) {
            EXPECT_EQ(listener->wait_for(1, 5s), std::vector<std::string>{"{\"cmd\": \"ping\"}\n"})
                << ping.name;
        }
        EXPECT_FALSE(fs::exists(program_folder() / "fake-starts")) << ping.name;
    }
}

TEST_F(HostTest, TwoRequestsInOneInputAreAnsweredInOrderOverTwoConnections) {
    SocketListener listener(socket_path());
    ChildProcess host = start_host(host_exe());
    host.write_input(frame(R"({"cmd":"show"})") + frame(R"({"cmd":"video","url":"http://v/"})"));
    host.close_input();
    EXPECT_EQ(host.read_all_output(5s), kOkTrue + kOkTrue);
    EXPECT_EQ(exit_code(host.wait_for(5s)), 0);
    const auto lines = listener.wait_for(2, 5s);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "{\"cmd\": \"show\"}\n");
    EXPECT_EQ(lines[1], "{\"cmd\": \"video\", \"url\": \"http://v/\"}\n");
}

TEST_F(HostTest, AnswersOkFalseAfterAboutTenSecondsWhenTheProgramIsAbsent) {
    ChildProcess host = start_host(host_exe());
    const auto start = std::chrono::steady_clock::now();
    host.write_input(frame(R"({"cmd":"show"})"));
    const std::string reply = host.read_output(kOkFalse.size(), 30s);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(reply, kOkFalse);
    // 40 retries 0.25 s apart.
    EXPECT_GE(waited, 9900ms);
    host.close_input();
    EXPECT_EQ(exit_code(host.wait_for(5s)), 0);
}

// A socket bound at `path` and listening, whose connections nobody takes unless the test does.
int bound_socket(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "cannot bind " << path << ": " << std::strerror(errno);
    }
    return fd;
}

// Whether `fd` has something to read (a connection, bytes or its end) within `limit`.
bool readable(int fd, std::chrono::milliseconds limit) {
    pollfd ready{fd, POLLIN | POLLRDHUP, 0};
    return ::poll(&ready, 1, static_cast<int>(limit.count())) == 1;
}

// An add request of about 900 kB, under the program's line limit but far beyond what a socket
// holds unread; and the line the program gets for it.
const std::string kLongAdd =
    R"({"cmd":"add","url":"http://127.0.0.1/f","filename":")" + std::string(900'000, 'a') + R"("})";
const std::string kLongAddLine = R"({"cmd": "add", "url": "http://127.0.0.1/f", "filename": ")" +
                                 std::string(900'000, 'a') + "\"}\n";

TEST_F(HostTest, AProgramThatStopsReadingIsLeftAndTheRequestGoesToTheNextOne) {
    // A hung program: it takes the connection and never reads from it.
    const int hung = bound_socket(socket_path());
    ASSERT_EQ(::listen(hung, 4), 0);
    ChildProcess host = start_host(host_exe());
    host.write_input(frame(kLongAdd));
    ASSERT_TRUE(readable(hung, 20s));
    const int connection = ::accept4(hung, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(connection, 0);
    // The host gives up on it: its end of the connection closes with the line unread.
    pollfd closed{connection, POLLRDHUP, 0};
    EXPECT_EQ(::poll(&closed, 1, 30'000), 1);
    EXPECT_TRUE(closed.revents & (POLLRDHUP | POLLHUP));
    ::close(connection);
    ::close(hung);
    fs::remove(socket_path());

    // Its next try reaches a program that reads.
    SocketListener listener(socket_path());
    EXPECT_EQ(host.read_output(kOkTrue.size(), 20s), kOkTrue);
    host.close_input();
    EXPECT_EQ(exit_code(host.wait_for(5s)), 0);
    EXPECT_EQ(listener.wait_for(1, 5s), std::vector<std::string>{kLongAddLine});
}

TEST_F(HostTest, AListenerOfAnotherUserIsNeverGivenTheRequest) {
    if (::geteuid() != 0) {
        skip_or_fail_in_ci("listening as another user takes root");
        return;
    }
    // The other user's listener: bound by root in root's folder, then made nobody's before it
    // listens (a connection sees the credentials its listener had then). It tells what it was
    // sent once the connection ends.
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    const int bound = bound_socket(socket_path());
    const pid_t other = ::fork();
    if (other == 0) {
        std::int64_t received = -1;
        if (::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0 &&
            ::listen(bound, 4) == 0 && ::write(pipe_fds[1], "L", 1) == 1) {
            const int connection = ::accept4(bound, nullptr, nullptr, SOCK_CLOEXEC);
            char buffer[4096];
            received = 0;
            for (ssize_t n; (n = ::read(connection, buffer, sizeof buffer)) > 0;) {
                received += n;
            }
        }
        ssize_t ignored = ::write(pipe_fds[1], &received, sizeof received);
        (void)ignored;
        ::_exit(0);
    }
    ASSERT_GT(other, 0);
    ::close(bound);
    ::close(pipe_fds[1]);
    char listening = 0;
    ASSERT_TRUE(readable(pipe_fds[0], 10s));
    ASSERT_EQ(::read(pipe_fds[0], &listening, 1), 1) << "the other user could not listen";

    ChildProcess host = start_host(host_exe());
    host.write_input(frame(R"({"cmd":"add","url":"http://127.0.0.1/secret?token=1"})"));
    std::int64_t received = -1;
    EXPECT_TRUE(readable(pipe_fds[0], 20s));
    EXPECT_EQ(::read(pipe_fds[0], &received, sizeof received),
              static_cast<ssize_t>(sizeof received));
    EXPECT_EQ(received, 0) << "bytes the other user's listener got";
    ::close(pipe_fds[0]);
    ::waitpid(other, nullptr, 0);
    fs::remove(socket_path());

    // Its next try reaches a listener of our own.
    SocketListener listener(socket_path());
    EXPECT_EQ(host.read_output(kOkTrue.size(), 20s), kOkTrue);
    host.close_input();
    EXPECT_EQ(exit_code(host.wait_for(5s)), 0);
    EXPECT_EQ(listener.wait_for(1, 5s),
              std::vector<std::string>{R"({"cmd": "add", "url": "http://127.0.0.1/secret?token=1"})"
                                       "\n"});
}

TEST_F(HostTest, StartsTheProgramDetachedAndDeliversOnceItListens) {
    // Listening only after a few retries have failed.
    add_fake_app(600ms);
    ChildProcess host = start_host(host_exe());
    const std::string request = R"({"cmd":"add","url":"http://127.0.0.1/f.zip"})";
    host.write_input(frame(request));
    EXPECT_EQ(host.read_output(kOkTrue.size(), 15s), kOkTrue);
    // The program was started through an intermediate child that the host has reaped.
    EXPECT_EQ(children_of(host.pid()), std::vector<pid_t>{});
    host.close_input();
    EXPECT_EQ(exit_code(host.wait_for(5s)), 0);

    const fs::path received = program_folder() / "fake-received";
    EXPECT_TRUE(eventually([&] { return fs::exists(received); }, 5s));
    EXPECT_EQ(read_text(received.string()), R"({"cmd": "add", "url": "http://127.0.0.1/f.zip"})"
                                            "\n");
    EXPECT_EQ(read_text((program_folder() / "fake-starts").string()), "started\n");

    auto report = read_report(program_folder() / "fake-report");
    EXPECT_EQ(report["argc"], "1");
    EXPECT_EQ(report["arg1"], "--tray");
    EXPECT_NE(report["sid"], std::to_string(::getsid(0)));
    EXPECT_NE(report["ppid"], std::to_string(host.pid()));
    EXPECT_EQ(report["fd0"], "/dev/null");
    EXPECT_EQ(report["fd1"], "/dev/null");
    EXPECT_EQ(report["fd2"], "/dev/null");
    EXPECT_EQ(report["other_fds"], "");
}

std::string nested(int depth, char open, char close, const std::string& inside) {
    std::string text;
    for (int i = 0; i < depth; ++i) {
        text += open;
        if (open == '{') {
            text += "\"k\":";
        }
    }
    text += inside;
    return text + std::string(static_cast<std::size_t>(depth), close);
}

// Every request in one input: the refused ones answered false at once and never sent, the
// others delivered, and the host reads on to the end.
TEST_F(HostTest, RequestsTheProgramWouldDropAreAnsweredFalseAndTheHostReadsOn) {
    // The program takes lines of up to 1 MiB: an array of 500,000 ones is under that as the
    // browser writes it, but over it with the spaces of the channel's line.
    std::string ones = "[1";
    for (int i = 1; i < 500'000; ++i) {
        ones += ",1";
    }
    ones += "]";
    ASSERT_LT(ones.size(), 1u << 20);
    struct Case {
        const char* name;
        std::string body;
        bool forwarded;
    };
    const Case cases[] = {
        {"1.2 MB request",
         R"({"cmd":"add","url":"http://127.0.0.1/a","filename":")" + std::string(1'200'000, 'a') +
             R"("})",
         false},
        {"line over the limit", ones, false},
        {"array 300,000 deep", nested(300'000, '[', ']', "1"), false},
        {"objects 65 deep", nested(65, '{', '}', "1"), false},
        {"objects 64 deep", nested(64, '{', '}', "1"), true},
        {"brackets inside strings",
         R"({"s":"[[[[{{{{\"[[[[","t":[")" + std::string(100, '[') + R"("]})", true},
    };
    SocketListener listener(socket_path());
    ChildProcess host = start_host(host_exe());
    std::string input;
    std::string replies;
    std::size_t forwarded = 0;
    for (const Case& c : cases) {
        input += frame(c.body);
        replies += c.forwarded ? kOkTrue : kOkFalse;
        forwarded += c.forwarded ? 1 : 0;
    }
    input += frame(R"({"cmd":"show"})");
    replies += kOkTrue;
    host.write_input(input);
    host.close_input();
    EXPECT_EQ(host.read_all_output(20s), replies);
    EXPECT_EQ(exit_code(host.wait_for(5s)), 0);
    const auto lines = listener.wait_for(forwarded + 1, 5s);
    ASSERT_EQ(lines.size(), forwarded + 1);
    EXPECT_EQ(lines.back(), "{\"cmd\": \"show\"}\n");
    for (const std::string& line : lines) {
        EXPECT_LT(line.size(), 1000u);  // none of the long or deep ones
    }
}

TEST_F(HostTest, AShortOrMalformedBodyEndsTheHostNonZeroWithoutAReply) {
    SocketListener listener(socket_path());
    const std::string inputs[] = {
        frame(R"({"cmd":"show"})").substr(0, 10),
        frame("not json"),
        frame("\"\xff\xfe\""),
        frame(R"({"cmd":"show"} trailing)"),
    };
    for (const auto& input : inputs) {
        ChildProcess host = start_host(host_exe());
        host.write_input(input);
        host.close_input();
        EXPECT_EQ(host.read_all_output(5s), "") << input.substr(4);
        const auto status = host.wait_for(5s);
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) != 0) << input.substr(4);
    }
    EXPECT_EQ(listener.wait_for(1, 200ms).size(), 0u);
}

TEST_F(HostTest, AClosedOutputEndsTheHostWithAStatusNotASignal) {
    SocketListener listener(socket_path());
    ChildProcess host = start_host(host_exe());
    host.close_output();
    host.write_input(frame(R"({"cmd":"show"})"));
    const auto status = host.wait_for(5s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_NE(exit_code(status), 0);
    EXPECT_EQ(listener.wait_for(1, 5s).size(), 1u);
}

TEST_F(HostTest, WithoutARuntimeFolderTheSocketLivesUnderTheDataFolder) {
    // A folder in the temp folder, open to all as another user could have planted it, plays
    // no part.
    ScopedEnv no_runtime("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv temp("TMPDIR", temp_.path().string());
    ScopedEnv data("ORVEXDM_DATA", (temp_ / "data").string());
    const fs::path planted = temp_ / ("orvexdm-" + std::to_string(::geteuid()));
    fs::create_directory(planted);
    fs::permissions(planted, fs::perms::all, fs::perm_options::replace);
    const fs::path folder = temp_ / "data" / "ipc";
    fs::create_directories(folder);
    SocketListener listener(folder / "BelmaroDM-IPC");

    // A socket folder that others may enter is refused.
    fs::permissions(folder,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
    ChildProcess host = start_host(host_exe());
    host.write_input(frame(R"({"cmd":"show"})"));
    EXPECT_EQ(host.read_output(kOkFalse.size(), 30s), kOkFalse);
    EXPECT_EQ(listener.wait_for(1, 100ms).size(), 0u);

    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    host.write_input(frame(R"({"cmd":"show"})"));
    EXPECT_EQ(host.read_output(kOkTrue.size(), 5s), kOkTrue);
    EXPECT_EQ(listener.wait_for(1, 5s).size(), 1u);
    EXPECT_TRUE(fs::is_empty(planted));
}

}  // namespace
}  // namespace orvex::test
