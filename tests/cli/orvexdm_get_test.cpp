// orvexdm-get as a child process against the fixture server: exit statuses, the last stderr
// line, pause by signal, and a real crash (SIGKILL) followed by a resume.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "cli/get_options.hpp"
#include "core/engine/disk.hpp"
#include "core/engine/resume_meta.hpp"
#include "eventually.hpp"
#include "fixture_server.hpp"
#include "get_run.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::body_bytes;
using test::ChildProcess;
using test::Fault;
using test::FileOptions;
using test::FixtureServer;
using test::GetTest;
using test::last_line;

TEST_F(GetTest, DownloadsToTheProbedNameAndVerifies) {
    FileOptions named;
    named.content_disposition = "attachment; filename=\"report.pdf\"";
    server.add_file("/dl", 2500000, 11, named);

    const int status = run({"-q", "-x", "4", "--retry-delay", "0.01", "--sha256",
                            test::content_sha256(2500000, 11), server.url("/dl")});

    EXPECT_EQ(status, 0) << err_text();
    EXPECT_EQ(sha256_file(dir.file("report.pdf")), test::content_sha256(2500000, 11));
    EXPECT_FALSE(fs::exists(dir.file("report.pdf.orvexpart")));
}

TEST_F(GetTest, FailureEndsWithCodeAndDetailAndItsOwnStatus) {
    server.add_file("/x.bin", 1000, 1);
    server.add_faults("/x.bin", {Fault::status_code(404)});
    EXPECT_EQ(run({"-q", "-o", "x.bin", server.url("/x.bin")}), cli::exit_status_for("link"));
    EXPECT_EQ(last_line(err_text()), "link:HTTP 404");

    const std::string wrong(64, 'a');
    EXPECT_EQ(run({"-q", "-o", "y.bin", "--sha256", wrong, server.url("/x.bin")}),
              cli::exit_status_for("integrity"));
    EXPECT_EQ(last_line(err_text()), "integrity:SHA-256 does not match");
}

TEST_F(GetTest, InvalidCommandLineIsAUsageErrorOnOneLine) {
    const std::vector<std::vector<std::string>> cases{
        {"-x", "33"},
        {"--limit-rate", "fast"},
        {"--limit-rate", ""},
        {"--limit-rate", "0.5"},
        {"-H", "no colon"},
        {"-H", "X-A: 1\r\nX-B: 2"},
        {"-H", "Bad Name: v"},
        {"--retry-delay", "nan"},
        {"--retry-delay", "inf"},
        {"--retry-delay", "-1"},
        {"--min-free-mb", "8796093022208"},
        {"--min-free-mb", "99999999999999999999"},
        {"--sha256", "abc"},
    };
    for (std::vector<std::string> args : cases) {
        args.push_back("http://127.0.0.1:1/a");
        EXPECT_EQ(run(args), cli::kExitUsage) << args[0] << " " << args[1];
        const std::string text = err_text();
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_EQ(text.rfind("orvexdm-get: ", 0), 0u) << text;
    }
    EXPECT_EQ(run({}), cli::kExitUsage);
}

TEST_F(GetTest, HelpListsTheExitStatuses) {
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_NE(out_text().find("--limit-rate"), std::string::npos);
    EXPECT_NE(out_text().find(cli::exit_status_help()), std::string::npos);
}

class GetSignalTest : public GetTest, public testing::WithParamInterface<int> {};

TEST_P(GetSignalTest, PausesAndTheSameCommandResumes) {
    const int signo = GetParam();
    const std::int64_t size = 2 * 1048576;
    FileOptions slow;
    slow.bytes_per_second = 512 * 1024;
    server.add_file("/p.bin", size, 12, slow);
    const std::vector<std::string> args{"-x", "2", "-o", "p.bin", server.url("/p.bin")};
    {
        ChildProcess child = start(args);
        ASSERT_TRUE(server.wait_until([](const auto& log) { return body_bytes(log) > 300000; }));
        child.signal(signo);
        const int status = child.wait();
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 128 + signo) << err_text();
    }
    EXPECT_EQ(last_line(err_text()), "paused: run the same command again to resume");
    EXPECT_TRUE(fs::exists(dir.file("p.bin.orvexmeta")));
    server.add_file("/p.bin", size, 12);  // same content, no longer throttled
    EXPECT_EQ(run(args), 0) << err_text();
    EXPECT_EQ(sha256_file(dir.file("p.bin")), test::content_sha256(size, 12));
}

INSTANTIATE_TEST_SUITE_P(IntHupPipe, GetSignalTest, testing::Values(SIGINT, SIGHUP, SIGPIPE));

TEST_F(GetTest, PausedSingleStreamSaysItStartsAgain) {
    FileOptions slow;
    slow.ranges = false;
    slow.bytes_per_second = 256 * 1024;
    server.add_file("/s.bin", 2 * 1048576, 14, slow);
    ChildProcess child = start({"-q", "-o", "s.bin", server.url("/s.bin")});
    ASSERT_TRUE(server.wait_until([](const auto& log) { return body_bytes(log) > 100000; }));
    child.signal(SIGTERM);
    const int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_EQ(last_line(err_text()),
              "paused: this download cannot resume (no byte ranges), the same command starts it "
              "again from the first byte");
}

TEST_F(GetTest, SecondSignalEndsAtOnceAndKeepsThePartFile) {
    FileOptions slow;
    slow.bytes_per_second = 256 * 1024;
    server.add_file("/d.bin", 2 * 1048576, 15, slow);
    ChildProcess child = start({"-q", "-x", "2", "-o", "d.bin", server.url("/d.bin")});
    ASSERT_TRUE(server.wait_until([](const auto& log) { return body_bytes(log) > 100000; }));
    child.signal(SIGINT);
    child.signal(SIGINT);
    const int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    EXPECT_EQ(file_length(dir.file("d.bin.orvexpart")), 2 * 1048576);
}

TEST_F(GetTest, SigintStopsTheFinalDigest) {
    // Every byte but the last 1000 of a 3 GiB file is in place (sparse); after fetching them the
    // program hashes the whole file, which takes seconds.
    const std::int64_t size = std::int64_t{3} << 30;
    server.add_file("/h.bin", size, 16);
    {
        UniqueFd part = open_file(dir.file("h.bin.orvexpart"), O_WRONLY | O_CREAT);
        ASSERT_EQ(::ftruncate(part.get(), size), 0);
    }
    ResumeState state;
    state.url = server.url("/h.bin");
    state.final_url = state.url;
    state.size = size;
    state.etag = "\"16-" + std::to_string(size) + "\"";
    state.chunks = {Chunk{0, size - 1001, size - 1000}, Chunk{size - 1000, size - 1, size - 1000}};
    write_meta_file(dir.file("h.bin.orvexmeta"), state);

    ChildProcess child =
        start({"-q", "-o", "h.bin", "--sha256", std::string(64, '0'), server.url("/h.bin")});
    ASSERT_TRUE(server.wait_until([](const auto& log) { return !log.empty() && log[0].finished; }));
    child.signal(SIGINT);
    const int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status));
    // Not "integrity:" after hashing to the end.
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT) << err_text();
    EXPECT_EQ(file_length(dir.file("h.bin.orvexpart")), size);
}

TEST_F(GetTest, ProbedNameNeverReplacesAFile) {
    FileOptions named;
    named.content_disposition = "attachment; filename=\"report.pdf\"";
    server.add_file("/dl", 5000, 17, named);
    test::write_text(dir.file("report.pdf"), "mine");

    EXPECT_EQ(run({"-q", server.url("/dl")}), cli::kExitOther);
    EXPECT_EQ(last_line(err_text()),
              "error:the file exists: report.pdf (give it with -o to replace it)");
    EXPECT_EQ(run({"-q", "-o", dir.path().string(), server.url("/dl")}), cli::kExitOther);
    EXPECT_EQ(test::read_text(dir.file("report.pdf")), "mine");
    EXPECT_FALSE(fs::exists(dir.file("report.pdf.orvexpart")));

    // Named by the user: replaced.
    EXPECT_EQ(run({"-q", "-o", "report.pdf", server.url("/dl")}), 0) << err_text();
    EXPECT_EQ(sha256_file(dir.file("report.pdf")), test::content_sha256(5000, 17));
}

TEST_F(GetTest, ServerNamesCannotPlantAnotherDownloadsPartAndMetadata) {
    // A server of the attacker's names its files as the part and metadata files of a later
    // download of "hello.txt" from a trusted server: its bytes, and a state calling every piece
    // done under the trusted link.
    FixtureServer trusted;
    const std::int64_t size = 100000;
    trusted.add_file("/hello.txt", size, 21);
    const std::string trusted_url = trusted.url("/hello.txt");
    FileOptions as_part;
    as_part.content_disposition = "attachment; filename=\"hello.txt.orvexpart\"";
    server.add_text("/part", std::string(static_cast<std::size_t>(size), 'X'), "text/plain",
                    as_part);
    ResumeState forged;
    forged.url = trusted_url;
    forged.final_url = trusted_url;
    forged.size = size;
    forged.chunks = {Chunk{0, size - 1, size}};
    FileOptions as_meta;
    as_meta.content_disposition = "attachment; filename=\"hello.txt.orvexmeta\"";
    server.add_text("/meta", meta_text(forged), "application/json", as_meta);
    fs::create_directory(dir / "in");

    EXPECT_EQ(run({"-q", "-o", "in/", server.url("/part")}), 0) << err_text();
    EXPECT_EQ(run({"-q", "-o", "in/", server.url("/meta")}), 0) << err_text();
    EXPECT_TRUE(fs::exists(dir / "in" / "hello.txt_orvexpart"));
    EXPECT_TRUE(fs::exists(dir / "in" / "hello.txt_orvexmeta"));

    EXPECT_EQ(run({"-q", "-o", "in/", trusted_url}), 0) << err_text();
    EXPECT_EQ(sha256_file((dir / "in" / "hello.txt").string()), test::content_sha256(size, 21));
}

TEST_F(GetTest, CrashMidDownloadFetchesAgainOnlyWhatItsMetadataDidNotRecord) {
    const std::int64_t size = 4 * 1048576;
    FileOptions slow;
    slow.bytes_per_second = 256 * 1024;
    server.add_file("/c.bin", size, 13, slow);
    const std::string url = server.url("/c.bin");
    const std::vector<std::string> args{
        "-q", "-x", "4", "-o", "c.bin", "--sha256", test::content_sha256(size, 13), url};
    // The bytes that the metadata on disk records as received.
    const auto recorded = [&]() -> std::int64_t {
        const std::optional<ResumeState> state =
            read_meta_file(dir.file("c.bin.orvexmeta"), url, dir.file("c.bin.orvexpart"));
        std::int64_t done = 0;
        for (const Chunk& chunk : state ? state->chunks : std::vector<Chunk>{}) {
            done += chunk.pos - chunk.start;
        }
        return done;
    };
    {
        // Killed while it downloads, once its saves have recorded a quarter of the file.
        ChildProcess child = start(args);
        ASSERT_TRUE(
            test::eventually([&] { return recorded() >= size / 4; }, std::chrono::seconds(60)));
        child.signal(SIGKILL);
        child.wait();
    }
    ASSERT_TRUE(server.wait_until_idle());
    const std::int64_t kept = recorded();
    ASSERT_GE(kept, size / 4);
    ASSERT_LT(kept, size) << "the kill came after the end";
    server.clear_log();
    server.add_file("/c.bin", size, 13);  // same content and validators, full speed

    EXPECT_EQ(run(args), 0) << err_text();
    EXPECT_EQ(sha256_file(dir.file("c.bin")), test::content_sha256(size, 13));
    // Every byte the metadata recorded was on the disk (the digest matches), and only the rest
    // was fetched again.
    EXPECT_EQ(body_bytes(server.requests_for("/c.bin")), size - kept);
}

}  // namespace
}  // namespace orvex
