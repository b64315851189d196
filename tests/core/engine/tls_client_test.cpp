// The engine's HTTP client over TLS: which CAs it trusts, and bodies that arrive as TLS records,
// through the TLS front before the fixture server.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "core/engine/http_client.hpp"
#include "core/engine/tls_setup.hpp"
#include "fixture_server.hpp"
#include "run_async.hpp"
#include "temp_dir.hpp"
#include "tls_front.hpp"

namespace orvex {
namespace {

using test::FixtureServer;
using test::TempDir;
using test::TlsFront;

// The status of a GET, or the failure's kind.
struct Outcome {
    int status = 0;
    std::optional<HttpFailureKind> failure;
};

Outcome get_status(asio::io_context& ctx, HttpClient& client, std::string url) {
    Outcome outcome;
    try {
        test::run_async(ctx, [&]() -> asio::awaitable<void> {
            Headers headers;
            std::unique_ptr<HttpResponse> response = co_await client.get(url, headers);
            outcome.status = response->status();
        }());
    } catch (const HttpFailure& failure) {
        outcome.failure = failure.kind();
    }
    return outcome;
}

class TlsClientTest : public testing::Test {
  protected:
    TlsClientTest() : front_a(folder("a"), server.port()), front_b(folder("b"), server.port()) {
        server.add_file("/f.bin", 1000, 3);
    }

    std::filesystem::path folder(const std::string& name) const {
        std::filesystem::create_directories(dir.path() / name);
        return dir.path() / name;
    }

    asio::io_context ctx;
    FixtureServer server;
    TempDir dir;
    // Two servers whose certificates come from two CAs of their own.
    TlsFront front_a;
    TlsFront front_b;
};

// The bundle stands for the system's CAs here: the extra file adds to it, never replaces it.
TEST_F(TlsClientTest, ExtraCaFileIsTrustedBesideTheStoreNotInsteadOfIt) {
    struct Case {
        const char* name;
        Trust trust;
        bool a_trusted;
        bool b_trusted;
    };
    const std::vector<Case> cases{
        {"store A", {.ca_file = front_a.ca_file(), .extra_ca_file = {}}, true, false},
        {"store A + extra B",
         {.ca_file = front_a.ca_file(), .extra_ca_file = front_b.ca_file()},
         true,
         true},
        {"store B + extra B",
         {.ca_file = front_b.ca_file(), .extra_ca_file = front_b.ca_file()},
         false,
         true},
    };
    for (const Case& c : cases) {
        auto client = make_client(ctx.get_executor(), "", Seconds(10.0), 2, c.trust);
        for (const auto& [front, trusted] :
             {std::pair{&front_a, c.a_trusted}, std::pair{&front_b, c.b_trusted}}) {
            const Outcome outcome = get_status(ctx, *client, front->url("/f.bin"));
            const std::string where = std::string(c.name) + ", " + front->url("/f.bin");
            if (trusted) {
                EXPECT_EQ(outcome.status, 200) << where;
                EXPECT_FALSE(outcome.failure) << where;
            } else {
                EXPECT_EQ(outcome.failure, HttpFailureKind::tls) << where;
            }
        }
    }
}

// Each connection used to parse the whole CA bundle again; a client reads it once. Replaced after
// the first connection, the file is not read for the second.
TEST_F(TlsClientTest, TheCaBundleIsReadOncePerClient) {
    const std::string bundle = dir.file("bundle.pem");
    std::filesystem::copy_file(front_a.ca_file(), bundle);
    auto client = make_client(ctx.get_executor(), "", Seconds(10.0), 2,
                              Trust{.ca_file = bundle, .extra_ca_file = {}});
    EXPECT_EQ(get_status(ctx, *client, front_a.url("/f.bin")).status, 200);
    std::filesystem::copy_file(front_b.ca_file(), bundle,
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(get_status(ctx, *client, front_b.url("/f.bin")).failure, HttpFailureKind::tls);
    // A new client reads the file as it is now.
    auto next = make_client(ctx.get_executor(), "", Seconds(10.0), 2,
                            Trust{.ca_file = bundle, .extra_ca_file = {}});
    EXPECT_EQ(get_status(ctx, *next, front_b.url("/f.bin")).status, 200);
}

// The system's certificate folder stays trusted beside the bundle: its certificates are found by
// their hashes when a chain is checked.
TEST_F(TlsClientTest, TheCertificateFolderIsLookedUpByHash) {
    const std::filesystem::path folder = dir.path() / "certs";
    std::filesystem::create_directories(folder);
    const auto read_certificate = [](const std::filesystem::path& pem) {
        std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(pem.c_str(), "r"),
                                                                &std::fclose);
        return std::unique_ptr<X509, decltype(&X509_free)>(
            PEM_read_X509(file.get(), nullptr, nullptr, nullptr), &X509_free);
    };
    const auto ca = read_certificate(front_a.ca_file());
    char hashed[16];
    std::snprintf(hashed, sizeof hashed, "%08lx.0", X509_subject_name_hash(ca.get()));
    std::filesystem::copy_file(front_a.ca_file(), folder / hashed);

    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()),
                                                              &SSL_CTX_free);
    detail::TlsSetup setup;
    setup.ca_folder = folder.string();
    ASSERT_EQ(detail::set_up_tls_context(nullptr, context.get(), &setup), CURLE_OK);
    // A second connection's call finds the lookup in the shared store.
    ASSERT_EQ(detail::set_up_tls_context(nullptr, context.get(), &setup), CURLE_OK);
    for (const auto& [server, trusted] : {std::pair{dir.path() / "a" / "server.pem", true},
                                          std::pair{dir.path() / "b" / "server.pem", false}}) {
        const auto certificate = read_certificate(server);
        std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> check(X509_STORE_CTX_new(),
                                                                              &X509_STORE_CTX_free);
        X509_STORE_CTX_init(check.get(), SSL_CTX_get_cert_store(context.get()), certificate.get(),
                            nullptr);
        EXPECT_EQ(X509_verify_cert(check.get()) == 1, trusted) << server;
    }
}

TEST_F(TlsClientTest, ExtraCaFileThatCannotServeFailsTheClient) {
    const std::string not_pem = dir.file("not.pem");
    std::ofstream(not_pem) << "no certificate here\n";
    for (const std::string& path : {not_pem, dir.file("missing.pem")}) {
        try {
            make_client(ctx.get_executor(), "", Seconds(10.0), 2,
                        Trust{.ca_file = {}, .extra_ca_file = path});
            ADD_FAILURE() << path << " was accepted";
        } catch (const HttpFailure& failure) {
            EXPECT_EQ(failure.kind(), HttpFailureKind::tls) << path;
        }
    }
}

// Records that OpenSSL read ahead of the socket reach the sinks, all of them, in order, also the
// last ones of a body (no socket event follows them).
TEST_F(TlsClientTest, SinksGetEveryRecord) {
    constexpr int kTransfers = 4;
    const std::int64_t size = 3 * 1048576 + 4321;
    for (int i = 0; i < kTransfers; ++i) {
        server.add_file("/t" + std::to_string(i), size, static_cast<std::uint32_t>(20 + i));
    }
    const Trust trust{.ca_file = front_a.ca_file(), .extra_ca_file = {}};
    auto client = make_client(ctx.get_executor(), "", Seconds(30.0), kTransfers, trust);
    std::vector<std::string> received(kTransfers);
    int finished = 0;
    for (int i = 0; i < kTransfers; ++i) {
        asio::co_spawn(
            ctx,
            [&, i]() -> asio::awaitable<void> {
                HeadCheck check = [&](const HttpResponse&) -> BodySink {
                    return [&](std::span<const char> bytes) {
                        received[i].append(bytes.data(), bytes.size());
                        return SinkVerdict{};
                    };
                };
                Headers headers;
                co_await client->fetch(front_a.url("/t" + std::to_string(i)), headers, check);
                ++finished;
            },
            asio::detached);
    }
    ctx.run();
    EXPECT_EQ(finished, kTransfers);
    for (int i = 0; i < kTransfers; ++i) {
        EXPECT_EQ(test::sha256_hex(received[i]),
                  test::content_sha256(size, static_cast<std::uint32_t>(20 + i)))
            << "transfer " << i;
    }
}

}  // namespace
}  // namespace orvex
