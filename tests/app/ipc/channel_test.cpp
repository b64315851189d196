// The instance channel against real sockets: Qt's own sender and a raw AF_UNIX writer that
// splits, joins and truncates lines the way other writers may.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/ipc/channel.hpp"
#include "app/ipc/socket_path.hpp"
#include "core/log/log_capture.hpp"
#include "core/program/identity.hpp"
#include "native_host/app_channel.hpp"
#include "qt_app.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace orvex::ipc {
namespace {

// Writes each piece with a pause between them, then closes, on a thread of its own so that a
// large write cannot block the event loop that drains it.
std::thread raw_writer(std::vector<std::string> pieces) {
    return std::thread([pieces = std::move(pieces)] {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = socket_path().string();
        path.copy(addr.sun_path, sizeof addr.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            for (const auto& piece : pieces) {
                std::size_t done = 0;
                while (done < piece.size()) {
                    const ssize_t n =
                        ::send(fd, piece.data() + done, piece.size() - done, MSG_NOSIGNAL);
                    if (n <= 0) {
                        break;
                    }
                    done += static_cast<std::size_t>(n);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        ::close(fd);
    });
}

int bad_records(const LogCapture& capture) {
    int n = 0;
    for (const auto& record : capture.records()) {
        if (record.message == "bad ipc message" && record.logger == "orvexdm.ipc" &&
            record.level == LogLevel::error && record.error) {
            ++n;
        }
    }
    return n;
}

class ChannelTest : public ::testing::Test {
  protected:
    ChannelTest() { test::qt_app(); }

    test::TempDir runtime;
    test::ScopedEnv runtime_env{"XDG_RUNTIME_DIR", runtime.path().string()};
    std::vector<nlohmann::json> received;
    Server server{[this](const nlohmann::json& message) { received.push_back(message); }};
};

struct FramingCase {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<nlohmann::json> expected;
    int bad = 0;
};

TEST_F(ChannelTest, CutsLinesWhereverTheyAreSplitOrJoined) {
    ASSERT_TRUE(server.listen());
    const std::vector<FramingCase> cases{
        {"two in one piece", {"{\"a\": 1}\n{\"a\": 2}\n"}, {{{"a", 1}}, {{"a", 2}}}},
        {"one in two pieces", {"{\"cmd\": \"sh", "ow\"}\n"}, {{{"cmd", "show"}}}},
        {"no final line feed", {"{\"a\": 1}\n{\"a\": 2}"}, {{{"a", 1}}, {{"a", 2}}}},
        {"CR LF", {"{\"a\": 1}\r\n"}, {{{"a", 1}}}},
        {"white space left at the end", {"{\"a\": 1}\n  \r\n"}, {{{"a", 1}}}, 1},
        {"only white space at close", {"{\"a\": 1}\n \t "}, {{{"a", 1}}}},
        {"empty line between", {"{\"a\": 1}\n\n{\"a\": 2}\n"}, {{{"a", 1}}, {{"a", 2}}}, 1},
        {"not JSON, then a good line", {"nope\n{\"a\": 3}\n"}, {{{"a", 3}}}, 1},
        {"not UTF-8", {"{\"u\": \"\xff\"}\n{\"a\": 4}\n"}, {{{"a", 4}}}, 1},
        {"Arabic text",
         {"{\"cmd\": \"add\", \"url\": \"https://مثال.com/ملف.zip\", \"filename\": \"ملف.zip\"}\n"},
         {{{"cmd", "add"}, {"url", "https://مثال.com/ملف.zip"}, {"filename", "ملف.zip"}}}},
        {"a list and a number reach the handler as they are", {"[1, 2]\n7\n"}, {{1, 2}, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        LogCapture capture;
        auto writer = raw_writer(c.pieces);
        writer.join();
        ASSERT_TRUE(test::pump_until([&] { return received.size() >= c.expected.size(); }));
        test::pump_for(std::chrono::milliseconds(100));  // nothing more may come
        EXPECT_EQ(received, c.expected);
        EXPECT_EQ(bad_records(capture), c.bad);
    }
}

// Connects, writes `line` and reads what comes back until the server closes or a second passes.
std::thread asking_client(std::string line, std::string& answer) {
    return std::thread([line = std::move(line), &answer] {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        socket_path().string().copy(addr.sun_path, sizeof addr.sun_path - 1);
        const timeval wait{.tv_sec = 1, .tv_usec = 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(line.size())) {
            char buffer[256];
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
                answer.append(buffer, static_cast<std::size_t>(n));
                if (answer.find('\n') != std::string::npos) {
                    break;
                }
            }
        }
        ::close(fd);
    });
}

TEST_F(ChannelTest, APingIsAnsweredWithTheVersionOnItsConnectionAndNeverReachesTheHandler) {
    ASSERT_TRUE(server.listen());
    const struct {
        const char* line;
        std::string answer;
    } cases[] = {
        {"{\"cmd\": \"ping\"}\n", "{\"version\": \"" + std::string(program::kVersion) + "\"}\n"},
        {"{\"cmd\": \"show\"}\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string answer;
        std::atomic<bool> done = false;
        std::thread client = asking_client(c.line, answer);
        std::thread joiner([&] {
            client.join();
            done = true;
        });
        EXPECT_TRUE(test::pump_until([&] { return done.load(); }));
        joiner.join();
        EXPECT_EQ(answer, c.answer);
    }
    ASSERT_TRUE(test::pump_until([&] { return !received.empty(); }));
    test::pump_for(std::chrono::milliseconds(100));  // nothing more may come
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], (nlohmann::json{{"cmd", "show"}}));
}

TEST_F(ChannelTest, HandlerFailureIsLoggedAndTheServerGoesOn) {
    Server failing([this](const nlohmann::json& message) {
        received.push_back(message);
        (void)message.at("cmd").get<std::string>();  // a list or a number throws here
    });
    ASSERT_TRUE(failing.listen());
    LogCapture capture;
    raw_writer({"[1]\n{\"cmd\": 5}\n{\"cmd\": \"show\"}\n"}).join();
    ASSERT_TRUE(test::pump_until([&] { return received.size() == 3; }));
    EXPECT_EQ(bad_records(capture), 2);
}

// The browser host answers {"ok": true} only for a line the channel takes.
static_assert(kMaxLineBytes == host::kMaxLineBytes);

TEST_F(ChannelTest, AnOverlongLineIsDroppedWholeAndTheConnectionGoesOn) {
    ASSERT_TRUE(server.listen());
    const std::string at_limit = '"' + std::string(kMaxLineBytes - 2, 'b') + '"';
    const std::string over_limit = '"' + std::string(kMaxLineBytes - 1, 'b') + '"';
    const std::string half(kMaxLineBytes / 2, 'c');
    const std::vector<FramingCase> cases{
        {"over the limit in many pieces, then a good line",
         {"{\"u\": \"", half, half, half, "\"}\n{\"a\": 1}\n"},
         {{{"a", 1}}},
         1},
        {"over the limit and a good line in one piece",
         {over_limit + "\n{\"a\": 2}\n"},
         {{{"a", 2}}},
         1},
        {"a good line, then one over the limit, then a good line",
         {"{\"a\": 3}\n" + over_limit.substr(0, 100), over_limit.substr(100) + "\n{\"a\": 4}"},
         {{{"a", 3}}, {{"a", 4}}},
         1},
        {"at the limit, split in two",
         {at_limit.substr(0, 10), at_limit.substr(10) + "\n"},
         {nlohmann::json(at_limit.substr(1, at_limit.size() - 2))}},
        {"over the limit at the close", {"{\"a\": 5}\n", over_limit}, {{{"a", 5}}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        LogCapture capture;
        // Large pieces fill the socket: the loop must drain it while the writer writes.
        auto writer = raw_writer(c.pieces);
        ASSERT_TRUE(test::pump_until(
            [&] { return received.size() >= c.expected.size() && bad_records(capture) >= c.bad; }));
        writer.join();
        test::pump_for(std::chrono::milliseconds(100));  // nothing more may come
        EXPECT_EQ(received, c.expected);
        EXPECT_EQ(bad_records(capture), c.bad);
    }
}

TEST_F(ChannelTest, SendWritesOneUtf8LineInMemberOrder) {
    // A raw listener sees the exact bytes.
    const std::string path = socket_path().string();
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    std::string bytes;
    std::thread reader([&] {
        int fd = ::accept(listener, nullptr, nullptr);
        char chunk[4096];
        for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) {
            bytes.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(fd);
    });
    nlohmann::ordered_json message{{"cmd", "add"}, {"url", "https://x/ملف\n"}};
    EXPECT_TRUE(send(message));
    reader.join();
    ::close(listener);
    EXPECT_EQ(bytes, "{\"cmd\": \"add\", \"url\": \"https://x/ملف\\n\"}\n");
}

TEST_F(ChannelTest, SendWithNobodyListeningGivesUpAfterItsTimeOut) {
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(send({{"cmd", "show"}, {"url", ""}}));
    // A lower bound only: a loaded machine stretches the wait, it never shortens it. That the
    // call ends at all is the test's own time-out to judge.
    EXPECT_GE(clock.elapsed(), 1400);
}

TEST_F(ChannelTest, ConnectionClosedWhileTheHandlerRunsItsOwnLoop) {
    // The handler of the first message runs a nested loop (as a modal dialog does) during which
    // the writer closes and the connection is deleted; then a second message stacks on top.
    int depth = 0;
    int max_depth = 0;
    std::vector<nlohmann::json> seen;
    Server nesting([&](const nlohmann::json& message) {
        seen.push_back(message);
        max_depth = std::max(max_depth, ++depth);
        if (seen.size() == 1) {
            QEventLoop loop;
            QTimer::singleShot(400, &loop, &QEventLoop::quit);
            loop.exec();
        }
        --depth;
    });
    ASSERT_TRUE(nesting.listen());
    raw_writer({"{\"n\": 1}\n"}).join();
    QTimer::singleShot(100, &nesting, [] { raw_writer({"{\"n\": 2}"}).join(); });
    ASSERT_TRUE(test::pump_until([&] { return seen.size() == 2 && depth == 0; }));
    EXPECT_EQ(seen[0]["n"], 1);
    EXPECT_EQ(seen[1]["n"], 2);
    EXPECT_EQ(max_depth, 2);
}

}  // namespace
}  // namespace orvex::ipc
