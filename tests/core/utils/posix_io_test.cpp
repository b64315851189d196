/*
 * Tests cover read_full, read_some, write_full, write_full_at and read_to_end, each returning an
 * IoResult with a byte count and an errno-style error, plus UniqueFd's single ownership of a
 * descriptor. The fixture installs a SIGUSR1 handler without SA_RESTART, so signals sent to a
 * blocked worker thread cut its system calls short. It also ignores SIGPIPE, so a write to a
 * reader-less pipe fails with EPIPE instead of ending the process. Each test gets a fresh
 * close-on-exec pipe, and TearDown puts back the handlers that were there before.
 */
#include "core/utils/posix_io.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "eventually.hpp"
#include "temp_dir.hpp"

namespace orvex {
namespace {

// Counts handler runs on any thread; it is atomic because the worker takes the signal while the
// test thread polls the count.
std::atomic<int> interruptions{0};

void count_interruption(int) {
    interruptions.fetch_add(1);
}

// SIGUSR1 counted by a handler installed without SA_RESTART, so that a blocked read or write
// returns early (EINTR, or a short count when some bytes already moved).
class PosixIoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        struct sigaction action {};
        action.sa_handler = count_interruption;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ASSERT_EQ(::sigaction(SIGUSR1, &action, &old_usr1_), 0);
        // ignore_pipe_ is value-initialised, so its mask is empty and its flags are zero; only the
        // handler needs setting.
        ignore_pipe_.sa_handler = SIG_IGN;
        ASSERT_EQ(::sigaction(SIGPIPE, &ignore_pipe_, &old_pipe_), 0);
        // The count is reset after the handler is installed, so each test starts from zero.
        interruptions = 0;
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        read_end_.reset(ends[0]);
        write_end_.reset(ends[1]);
    }

    void TearDown() override {
        ::sigaction(SIGUSR1, &old_usr1_, nullptr);
        ::sigaction(SIGPIPE, &old_pipe_, nullptr);
    }

    // Interrupts `thread` until it has taken `count` signals in all or `finished` is set; true
    // when the count was reached with the thread still at work.
    static bool interrupt(std::thread& thread, int count, const std::atomic<bool>& finished) {
        // The final !finished makes a call that returned early count as a failure, so the EXPECT
        // message can say which stage ended it.
        const pthread_t handle = thread.native_handle();
        return test::eventually([&] {
                   ::pthread_kill(handle, SIGUSR1);
                   return interruptions.load() >= count || finished.load();
               }) &&
               !finished.load();
    }

    // These are owned by the fixture and are closed when it is destroyed, unless a test resets
    // them first.
    UniqueFd read_end_;
    UniqueFd write_end_;

  private:
    struct sigaction old_usr1_ {};
    struct sigaction old_pipe_ {};
    struct sigaction ignore_pipe_ {};
};

// F_GETFD returns -1 for a descriptor that is not open, so this reports whether one was closed.
bool is_open(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST_F(PosixIoTest, ReadFullWaitsOutSignalsAndShortReads) {
    std::string got(6, '\0');
    IoResult result;
    std::atomic<bool> finished{false};
    // The reader blocks on the empty pipe. read_full must retry after each EINTR rather than
    // return.
    std::thread reader([&] {
        result = read_full(read_end_.get(), got.data(), got.size());
        finished = true;
    });
    EXPECT_TRUE(interrupt(reader, 3, finished)) << "the read ended on a signal";
    // After these 3 bytes, read has moved part of the 6 requested. The signals that follow must
    // not make read_full return that short count.
    EXPECT_TRUE(write_full(write_end_.get(), "abc", 3).ok());
    // The reader now holds half of what it asked for; more signals, then the rest.
    EXPECT_TRUE(interrupt(reader, 6, finished)) << "the read ended after a short read";
    EXPECT_TRUE(write_full(write_end_.get(), "def", 3).ok());
    reader.join();
    EXPECT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.bytes, 6u);
    EXPECT_EQ(got, "abcdef");
}

TEST_F(PosixIoTest, WriteFullGoesOnAfterSignalsCutItShort) {
    // Far more than the pipe holds, so the writer blocks part way through.
    std::string sent(1 << 20, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i) {
        // A repeating alphabet makes lost, doubled or reordered bytes show up in the final
        // comparison.
        sent[i] = static_cast<char>('a' + i % 26);
    }
    IoResult result;
    std::atomic<bool> finished{false};
    std::thread writer([&] {
        result = write_full(write_end_.get(), sent.data(), sent.size());
        finished = true;
        write_end_.reset();  // lets the reader below see the end should the writer stop early
    });
    EXPECT_TRUE(interrupt(writer, 3, finished)) << "the write ended on a signal";
    std::string received(sent.size(), '\0');
    // Draining the pipe from this thread lets the blocked writer finish. The read must get the
    // whole 1 MiB in order.
    const IoResult read = read_full(read_end_.get(), received.data(), received.size());
    writer.join();
    EXPECT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.bytes, sent.size());
    EXPECT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.bytes, sent.size());
    EXPECT_TRUE(received == sent);
}

TEST_F(PosixIoTest, EndOfFileAndErrorsAreReported) {
    ASSERT_TRUE(write_full(write_end_.get(), "hello", 5).ok());
    write_end_.reset();
    char buffer[10];
    // Asking for 10 bytes when 5 remain before end of file returns ok with 5: end of file is not
    // an error.
    const IoResult early_end = read_full(read_end_.get(), buffer, sizeof buffer);
    EXPECT_TRUE(early_end.ok());
    EXPECT_EQ(early_end.bytes, 5u);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    // A further read_some at end of file gives ok with 0 bytes.
    const IoResult at_end = read_some(read_end_.get(), buffer, sizeof buffer);
    EXPECT_TRUE(at_end.ok());
    EXPECT_EQ(at_end.bytes, 0u);

    // A closed descriptor, and a pipe whose reader is gone.
    const int closed = read_end_.get();
    // After reset the number is stale. Every call on it must report EBADF, and read_to_end must
    // leave its string untouched.
    read_end_.reset();
    EXPECT_EQ(read_full(closed, buffer, sizeof buffer).error, EBADF);
    EXPECT_EQ(read_some(closed, buffer, sizeof buffer).error, EBADF);
    EXPECT_EQ(write_full(closed, "x", 1).error, EBADF);
    std::string text = "kept";
    EXPECT_EQ(read_to_end(closed, text).error, EBADF);
    EXPECT_EQ(text, "kept");

    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    UniqueFd reader(ends[0]);
    UniqueFd writer(ends[1]);
    reader.reset();
    // With SIGPIPE ignored, writing to a pipe whose read end is closed fails with EPIPE and counts
    // no bytes.
    const IoResult broken = write_full(writer.get(), "x", 1);
    EXPECT_EQ(broken.error, EPIPE);
    EXPECT_EQ(broken.bytes, 0u);
}

TEST_F(PosixIoTest, ReadToEndAndWriteAtOffsetOnAFile) {
    test::TempDir dir;
    const std::string path = (dir / "file").string();
    UniqueFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(file.valid());
    // Larger than read_to_end's block, so that it takes several reads.
    std::string body(40000, 'x');
    // "mid" at offset 20000 lets the check catch blocks that were lost or put in the wrong order.
    body.replace(20000, 3, "mid");
    ASSERT_TRUE(write_full(file.get(), body.data(), body.size()).ok());
    // This writes "AT" over bytes 5 and 6. The lseek check then confirms the file position stays
    // at the end.
    ASSERT_TRUE(write_full_at(file.get(), "AT", 2, 5).ok());
    EXPECT_EQ(::lseek(file.get(), 0, SEEK_CUR), static_cast<off_t>(body.size()))
        << "a positioned write leaves the file position alone";
    body.replace(5, 2, "AT");

    ASSERT_EQ(::lseek(file.get(), 0, SEEK_SET), 0);
    std::string text = "before:";
    // read_to_end appends to the string's existing text, and its byte count covers only what was
    // read.
    const IoResult got = read_to_end(file.get(), text);
    EXPECT_TRUE(got.ok());
    EXPECT_EQ(got.bytes, body.size());
    EXPECT_TRUE(text == "before:" + body);
}

TEST(UniqueFd, OwnsOneDescriptorAtATime) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    UniqueFd first(ends[0]);
    {
        // A move leaves the source invalid, and only the new owner closes the descriptor when its
        // scope ends.
        UniqueFd moved(std::move(first));
        EXPECT_FALSE(first.valid());
        EXPECT_EQ(moved.get(), ends[0]);
        EXPECT_TRUE(is_open(ends[0]));
    }
    EXPECT_FALSE(is_open(ends[0])) << "closed with its last owner";

    UniqueFd second(ends[1]);
    // release returns the descriptor without closing it and leaves the holder invalid.
    const int kept = second.release();
    EXPECT_FALSE(second.valid());
    EXPECT_TRUE(is_open(kept)) << "release hands over without closing";

    UniqueFd target(kept);
    int more[2];
    ASSERT_EQ(::pipe2(more, O_CLOEXEC), 0);
    // Move assignment closes the descriptor held before.
    target = UniqueFd(more[0]);
    EXPECT_FALSE(is_open(kept)) << "assignment closes what was held";
    // reset closes the old descriptor and takes the new one.
    target.reset(more[1]);
    EXPECT_FALSE(is_open(more[0]));
    // close returns 0, like close(2), and leaves the holder invalid. A second close with nothing
    // held also returns 0.
    EXPECT_EQ(target.close(), 0);
    EXPECT_FALSE(is_open(more[1]));
    EXPECT_FALSE(target.valid());
    EXPECT_EQ(target.close(), 0) << "nothing held, nothing to report";
}

}  // namespace
}  // namespace orvex
