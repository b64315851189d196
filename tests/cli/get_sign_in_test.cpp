// orvexdm-get's sign-in: --user (with the password given, or asked on the terminal), --netrc and
// --netrc-file, against Basic and Digest challenges of the fixture server.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/get_options.hpp"
#include "eventually.hpp"
#include "get_run.hpp"
#include "scoped_env.hpp"

namespace orvex::test {
namespace {

using Scheme = SignInRule::Scheme;

TEST(ParseUser, SplitsAtTheFirstColonAsCurlDoes) {
    struct Case {
        const char* text;
        std::optional<std::string> user;
        std::optional<std::string> password;
    };
    const Case cases[] = {
        {"ann:pw", "ann", "pw"},
        {"ann", "ann", std::nullopt},
        {"ann:", "ann", ""},
        {"ann:p:w", "ann", "p:w"},
        {"", std::nullopt, std::nullopt},
        {":pw", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = cli::parse_user(c.text);
        ASSERT_EQ(parsed.has_value(), c.user.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->user, *c.user) << c.text;
            EXPECT_EQ(parsed->password, c.password) << c.text;
        }
    }
}

class GetSignInTest : public GetTest {
  protected:
    void SetUp() override {
        server.add_file("/basic.bin", 3000, 4);
        server.require_sign_in(
            "/basic.bin", SignInRule{.scheme = Scheme::basic, .user = "ann", .password = "pw"});
        server.add_file("/digest.bin", 3000, 4);
        server.require_sign_in(
            "/digest.bin", SignInRule{.scheme = Scheme::digest, .user = "ann", .password = "pw"});
        write_text(dir / "netrc", "machine 127.0.0.1\n  login ann\n  password pw\n");
    }

    bool saved(const std::string& name) { return read_text(dir / name) == make_content(3000, 4); }
};

TEST_F(GetSignInTest, SignsInWithTheUserAndPasswordGiven) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string last;
    };
    const Case cases[] = {
        {{"-u", "ann:pw", "-o", "a.bin", server.url("/basic.bin")}, 0, "saved a.bin"},
        {{"--user=ann:pw", "-o", "b.bin", server.url("/digest.bin")}, 0, "saved b.bin"},
        {{"--netrc-file", dir.file("netrc"), "-o", "c.bin", server.url("/digest.bin")},
         0,
         "saved c.bin"},
        {{"-u", "ann:wrong", "-o", "d.bin", server.url("/digest.bin")}, 3, "link:HTTP 401"},
        {{"-o", "e.bin", server.url("/basic.bin")}, 3, "link:HTTP 401"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.args), c.status) << c.args.front();
        EXPECT_EQ(last_line(err_text()), c.last) << c.args.front();
    }
    EXPECT_TRUE(saved("a.bin"));
    EXPECT_TRUE(saved("b.bin"));
    EXPECT_TRUE(saved("c.bin"));
}

TEST_F(GetSignInTest, NetrcIsTheHomeFolders) {
    ScopedEnv home("HOME", dir.path().string());
    std::filesystem::rename(dir / "netrc", dir / ".netrc");
    EXPECT_EQ(run({"--netrc", "-o", "a.bin", server.url("/basic.bin")}), 0) << err_text();
    EXPECT_TRUE(saved("a.bin"));
}

TEST_F(GetSignInTest, AUserWithoutPasswordAndNoTerminalIsAUsageError) {
    EXPECT_EQ(run({"-u", "ann", "-o", "a.bin", server.url("/basic.bin")}), 2);
    EXPECT_NE(err_text().find("no terminal"), std::string::npos) << err_text();
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(GetSignInTest, APasswordOnTheCommandLineIsHiddenFromTheProcessList) {
    FileOptions slow;
    slow.bytes_per_second = 2000;
    server.add_file("/slow.bin", 100'000, 4, slow);
    ChildProcess get = start({"-u", "ann:Secret-42", "-o", "a.bin", server.url("/slow.bin")});
    ASSERT_TRUE(server.wait_until([](const auto& log) { return !log.empty(); }));

    std::string cmdline = read_text("/proc/" + std::to_string(get.pid()) + "/cmdline");
    EXPECT_EQ(cmdline.find("Secret-42"), std::string::npos);
    EXPECT_NE(cmdline.find(std::string("ann:*********")), std::string::npos);
}

TEST_F(GetSignInTest, AMissingPasswordIsAskedOnTheTerminalWithoutEcho) {
    int master = -1;
    int slave = -1;
    char name[128] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ChildOptions options;
    options.cwd = dir.path();
    options.in = Stream::file(name);
    options.err = Stream::file(err_path());
    ChildProcess get({ORVEXDM_GET, "-u", "ann", "-o", "a.bin", server.url("/digest.bin")},
                     std::move(options));
    ASSERT_TRUE(
        eventually([&] { return err_text().find("Enter host password") != std::string::npos; }));
    const std::string typed = "pw\n";
    ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));

    EXPECT_EQ(exit_code(get.wait()), 0) << err_text();
    EXPECT_EQ(err_text().rfind("Enter host password for user 'ann':", 0), 0u) << err_text();
    EXPECT_TRUE(saved("a.bin"));
    // What the terminal showed: the line feed, never the password.
    std::string shown;
    char buf[256];
    pollfd p{master, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        shown.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(shown.find("pw"), std::string::npos) << shown;
    ::close(slave);
    ::close(master);
}

}  // namespace
}  // namespace orvex::test
