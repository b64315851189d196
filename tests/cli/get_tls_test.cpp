// orvexdm-get over HTTPS, through the TLS front before the fixture server: a server's own CA
// trusted with --ca-certificate, and downloads stopped by a pause or a crash while TLS records
// arrive a few at a time, whose metadata names only bytes that are in the part file.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "cli/get_options.hpp"
#include "core/engine/disk.hpp"
#include "core/engine/resume_meta.hpp"
#include "fixture_server.hpp"
#include "get_run.hpp"
#include "tls_front.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::body_bytes;
using test::ChildProcess;
using test::FileOptions;
using test::GetTest;
using test::last_line;

class GetTlsTest : public GetTest {
  protected:
    fs::path front_folder() const {
        fs::create_directories(dir.path() / "front");
        return dir.path() / "front";
    }

    test::TlsFront front{front_folder(), server.port()};
};

TEST_F(GetTlsTest, CaCertificateTrustsTheServersOwnCa) {
    const std::int64_t size = 1048576 + 17;
    server.add_file("/own.bin", size, 31);
    const std::string url = front.url("/own.bin");

    EXPECT_EQ(run({"-q", "-o", "own.bin", url}), cli::exit_status_for("network"));
    const std::string refused = last_line(err_text());
    EXPECT_EQ(refused.rfind("network:", 0), 0u) << refused;
    EXPECT_NE(refused.find("certificate"), std::string::npos) << refused;

    EXPECT_EQ(run({"-q", "-x", "4", "--ca-certificate", front.ca_file(), "-o", "own.bin", url}), 0)
        << err_text();
    EXPECT_EQ(sha256_file(dir.file("own.bin")), test::content_sha256(size, 31));
}

TEST_F(GetTlsTest, CaCertificateThatCannotServeIsAUsageError) {
    std::ofstream(dir.file("not.pem")) << "no certificate here\n";
    for (const std::string& file : {dir.file("missing.pem"), dir.file("not.pem")}) {
        EXPECT_EQ(run({"-q", "--ca-certificate", file, front.url("/x")}), cli::kExitUsage) << file;
        EXPECT_EQ(last_line(err_text()).rfind("orvexdm-get: ", 0), 0u) << err_text();
    }
}

// Every byte the metadata names as fetched is the file's byte in the part file.
void expect_recorded_bytes_written(const std::string& dest, const std::string& url,
                                   std::int64_t size, std::uint32_t seed) {
    const std::optional<ResumeState> state =
        read_meta_file(dest + ".orvexmeta", url, dest + ".orvexpart");
    ASSERT_TRUE(state) << "no valid metadata beside " << dest;
    const std::string content = test::make_content(size, seed);
    std::ifstream part(dest + ".orvexpart", std::ios::binary);
    std::int64_t recorded = 0;
    for (const Chunk& c : state->chunks) {
        std::string bytes(static_cast<std::size_t>(c.pos - c.start), '\0');
        part.seekg(c.start);
        part.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        EXPECT_EQ(bytes, content.substr(static_cast<std::size_t>(c.start), bytes.size()))
            << "piece " << c.start << "-" << c.end << " recorded up to " << c.pos;
        recorded += c.pos - c.start;
    }
    EXPECT_GT(recorded, 0) << dest;
}

TEST_F(GetTlsTest, PausedOrKilledDownloadResumesByteExact) {
    const std::int64_t size = 4 * 1048576;
    for (const int signo : {SIGINT, SIGKILL}) {
        const std::string name = "r" + std::to_string(signo) + ".bin";
        // Throttled, the body arrives a few TLS records at a time.
        FileOptions slow;
        slow.bytes_per_second = 256 * 1024;
        server.add_file("/" + name, size, 40, slow);
        server.clear_log();
        const std::vector<std::string> args{"-q",
                                            "-x",
                                            "4",
                                            "--ca-certificate",
                                            front.ca_file(),
                                            "-o",
                                            name,
                                            front.url("/" + name)};
        {
            ChildProcess child = start(args);
            // Past the first metadata saves (once a second).
            ASSERT_TRUE(
                server.wait_until([](const auto& log) { return body_bytes(log) > 2560 * 1024; },
                                  std::chrono::seconds(20)));
            child.signal(signo);
            child.wait();
        }
        expect_recorded_bytes_written(dir.file(name), front.url("/" + name), size, 40);
        server.add_file("/" + name, size, 40);  // same content and validators, full speed
        EXPECT_EQ(run(args), 0) << name << ": " << err_text();
        EXPECT_EQ(sha256_file(dir.file(name)), test::content_sha256(size, 40)) << name;
    }
}

}  // namespace
}  // namespace orvex
