#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/video/child_process.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"
#include "test_media.hpp"

namespace orvex {
namespace {

TEST(ChildProcessTest, DrainsBothPipesAndSplitsLines) {
    // A megabyte on standard error before anything on standard output: reading only one pipe
    // at a time would leave the child blocked on the other.
    ChildProcess child({"/usr/bin/python3", "-c",
                        "import sys\n"
                        "sys.stderr.write('e' * 1048576 + '\\n')\n"
                        "sys.stderr.flush()\n"
                        "sys.stdout.write('one\\r\\ntwo\\n\\nlast')\n"},
                       {});
    std::vector<std::string> out;
    std::vector<size_t> err_sizes;
    child.read_lines([&](std::string_view line) { out.emplace_back(line); },
                     [&](std::string_view line) { err_sizes.push_back(line.size()); });
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(out, (std::vector<std::string>{"one", "two", "", "last"}));
    EXPECT_EQ(err_sizes, (std::vector<size_t>{1048576}));
}

TEST(ChildProcessTest, RunsInItsFolderWithOnlyItsPipesAndTheGivenEnvironment) {
    ChildProcess child({"/usr/bin/python3", "-c",
                        "import os\n"
                        "print(os.getcwd())\n"
                        "print(os.environ.get('ORVEX_PROBE'))\n"
                        "print(os.getpgrp() == os.getpid())\n"
                        "print(sorted(int(f) for f in os.listdir('/proc/self/fd')))\n"},
                       {"/tmp", {{"ORVEX_PROBE", "42"}}});
    std::vector<std::string> out;
    child.read_lines([&](std::string_view line) { out.emplace_back(line); },
                     [](std::string_view) {});
    EXPECT_EQ(child.wait(), 0);
    // The last list also holds the descriptor that listdir itself has open.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], "/tmp");
    EXPECT_EQ(out[1], "42");
    EXPECT_EQ(out[2], "True");
    EXPECT_EQ(out[3], "[0, 1, 2, 3]");
}

TEST(ChildProcessTest, ReportsExitStatusAndSignal) {
    ChildProcess failing({"/usr/bin/python3", "-c", "raise SystemExit(3)"}, {});
    failing.read_lines([](std::string_view) {}, [](std::string_view) {});
    EXPECT_EQ(failing.wait(), 3);

    ChildProcess killed(
        {"/usr/bin/python3", "-c", "import os, signal; os.kill(os.getpid(), signal.SIGTERM)"}, {});
    killed.read_lines([](std::string_view) {}, [](std::string_view) {});
    EXPECT_EQ(killed.wait(), 128 + SIGTERM);
}

TEST(ChildProcessTest, AMissingProgramFailsToStart) {
    EXPECT_THROW(ChildProcess({"orvex-no-such-program"}, {}), std::system_error);
}

TEST(ChildProcessTest, AnExceptionFromAHandlerEndsTheWholeGroup) {
    pid_t leader = -1;
    pid_t grandchild = -1;
    int grandchild_fd = -1;
    EXPECT_THROW(
        {
            ChildProcess child({"/usr/bin/python3", "-c",
                                "import subprocess\n"
                                "p = subprocess.Popen(['sleep', '60'])\n"
                                "print(p.pid, flush=True)\n"
                                "p.wait()\n"},
                               {});
            leader = child.pid();
            child.read_lines(
                [&](std::string_view line) {
                    grandchild = std::stoi(std::string(line));
                    grandchild_fd = static_cast<int>(::syscall(SYS_pidfd_open, grandchild, 0));
                    throw std::runtime_error("stop");
                },
                [](std::string_view) {});
        },
        std::runtime_error);
    ASSERT_GT(grandchild_fd, 0);
    // The leader is reaped; the grandchild, in the same group, was killed with it. Its pidfd
    // turns readable once it has exited (it may linger as a zombie of its new parent).
    EXPECT_EQ(test::group_of(leader), -1);
    pollfd exited{grandchild_fd, POLLIN, 0};
    EXPECT_EQ(::poll(&exited, 1, 10000), 1);
    ::close(grandchild_fd);
    EXPECT_TRUE(test::live_members(leader).empty());
}

// Waits up to `limit` for the process behind `pid_fd` to exit.
bool exits(int pid_fd, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    pollfd exited{pid_fd, POLLIN, 0};
    return ::poll(&exited, 1, static_cast<int>(limit.count())) == 1;
}

TEST(ChildProcessTest, AStopDescriptorEndsTheGroupAtOnceWhateverTheChildIsDoing) {
    // Nothing is written while the child waits: a reader that only looks at lines would block.
    ChildProcess child({"/usr/bin/python3", "-c",
                        "import subprocess, sys\n"
                        "p = subprocess.Popen(['sleep', '60'])\n"
                        "sys.stderr.write(str(p.pid) + '\\n'); sys.stderr.flush()\n"
                        "p.wait()\n"},
                       {});
    const int stop = ::eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(stop, 0);
    int grandchild_fd = -1;
    std::thread stopper;
    child.read_lines([](std::string_view) {},
                     [&](std::string_view line) {
                         grandchild_fd = static_cast<int>(
                             ::syscall(SYS_pidfd_open, std::stoi(std::string(line)), 0));
                         stopper = std::thread([stop] {
                             const std::uint64_t one = 1;
                             (void)!::write(stop, &one, sizeof one);
                         });
                     },
                     stop);
    stopper.join();
    EXPECT_EQ(child.wait(), 128 + SIGKILL);
    ASSERT_GE(grandchild_fd, 0);
    EXPECT_TRUE(exits(grandchild_fd));
    ::close(grandchild_fd);
    ::close(stop);
}

TEST(ChildProcessTest, ReadingEndsWithTheChildEvenWhenAnEscapedProcessHoldsItsPipes) {
    // The child leaves behind one process in its group and one in a session of its own, both
    // holding its standard output and error, and ends.
    ChildProcess child({"/usr/bin/python3", "-c",
                        "import subprocess\n"
                        "a = subprocess.Popen(['sleep', '60'])\n"
                        "b = subprocess.Popen(['sleep', '60'], start_new_session=True)\n"
                        "print(a.pid, b.pid, flush=True)\n"
                        "print('last words', flush=True)\n"},
                       {});
    std::vector<std::string> out;
    std::atomic<pid_t> escaped{-1};
    auto reading = std::async(std::launch::async, [&] {
        child.read_lines(
            [&](std::string_view line) {
                if (out.empty()) {
                    escaped = std::stoi(std::string(line.substr(line.find(' ') + 1)));
                }
                out.emplace_back(line);
            },
            [](std::string_view) {});
    });
    const bool ended = reading.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (escaped > 0) {
        ::kill(escaped, SIGKILL);  // the test's to end; unblocks a reader that waited for it
    }
    reading.get();
    ASSERT_TRUE(ended) << "the reader waited for a process outside the child's group";
    EXPECT_EQ(child.wait(), 0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1], "last words");
    // The one in the group was ended with the child.
    const int in_group = static_cast<int>(
        ::syscall(SYS_pidfd_open, std::stoi(out[0].substr(0, out[0].find(' '))), 0));
    if (in_group >= 0) {
        EXPECT_TRUE(exits(in_group));
        ::close(in_group);
    }
}

TEST(ChildProcessTest, EmptyAndRelativePathEntriesAreNeverSearched) {
    // A program of the wanted name waits in the child's folder, where an empty or relative PATH
    // entry would find it after the child moved there.
    test::TempDir folder;
    std::filesystem::create_directories(folder.path() / "bin");
    for (const auto& planted :
         {folder.path() / "orvex-planted", folder.path() / "bin" / "orvex-planted"}) {
        std::ofstream(planted) << "#!/bin/sh\ntouch \"$0.ran\"\n";
        std::filesystem::permissions(planted, std::filesystem::perms::owner_all);
    }
    test::ScopedEnv path("PATH", std::string("bin::.:") + std::getenv("PATH"));
    EXPECT_THROW(ChildProcess({"orvex-planted"}, {folder.path().string(), {}}), std::system_error);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "orvex-planted.ran"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "bin" / "orvex-planted.ran"));
    // Absolute entries are searched as before.
    ChildProcess found({"sh", "-c", "exit 4"}, {folder.path().string(), {}});
    found.read_lines([](std::string_view) {}, [](std::string_view) {});
    EXPECT_EQ(found.wait(), 4);
}

TEST(ChildProcessTest, DiesWithTheProgramThatStartedIt) {
    // A helper process starts a child and ends without running any destructor, as a crash
    // would.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t helper = ::fork();
    ASSERT_GE(helper, 0);
    if (helper == 0) {
        ChildProcess child({"sleep", "60"}, {});
        const pid_t pid = child.pid();
        (void)!::write(pipe_fds[1], &pid, sizeof pid);
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    pid_t orphan = -1;
    ASSERT_EQ(::read(pipe_fds[0], &orphan, sizeof orphan), static_cast<ssize_t>(sizeof orphan));
    ::close(pipe_fds[0]);
    const int orphan_fd = static_cast<int>(::syscall(SYS_pidfd_open, orphan, 0));
    int status = 0;
    ASSERT_EQ(::waitpid(helper, &status, 0), helper);
    // Either already gone, or its pidfd turns readable once it has exited.
    if (orphan_fd >= 0) {
        pollfd exited{orphan_fd, POLLIN, 0};
        EXPECT_EQ(::poll(&exited, 1, 10000), 1);
        ::close(orphan_fd);
    } else {
        EXPECT_EQ(errno, ESRCH);
    }
}

}  // namespace
}  // namespace orvex
