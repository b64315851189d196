// The installer download over HTTPS: ranged, verified, into a fresh "orvexdm-update-" folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "app/updater/updater.hpp"
#include "core/engine/errors.hpp"
#include "fixture_server.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"
#include "tls_front.hpp"

namespace orvex::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kSize = 3'000'000;  // above the split size: a ranged transfer
constexpr std::uint32_t kSeed = 11;

class UpdateDownload : public ::testing::Test {
  protected:
    void SetUp() override {
        server_.add_file("/pub/orvexdm_1.0.2_amd64.deb", kSize, kSeed);
        server_.add_file("/pub/dir/index", kSize, kSeed);
    }

    // The "orvexdm-update-*" folders made in the test's temporary folder.
    std::vector<fs::path> update_dirs() const {
        std::vector<fs::path> dirs;
        for (const auto& entry : fs::directory_iterator(tmp_.path())) {
            if (entry.path().filename().string().starts_with("orvexdm-update-")) {
                dirs.push_back(entry.path());
            }
        }
        return dirs;
    }

    test::TempDir certs_;
    test::TempDir tmp_;
    test::ScopedEnv tmpdir_{"TMPDIR", tmp_.path().string()};
    test::FixtureServer server_;
    test::TlsFront front_{certs_.path(), server_.port()};
};

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

TEST_F(UpdateDownload, VerifiedInstallerInAFreshFolder) {
    const UpdateInfo info{"1.0.2", front_.url("/pub/orvexdm_1.0.2_amd64.deb?token=abc"),
                          upper(test::content_sha256(kSize, kSeed))};
    const fs::path installer = download(info, front_.ca_file());

    EXPECT_EQ(installer.filename(), "orvexdm_1.0.2_amd64.deb");
    ASSERT_EQ(update_dirs(), std::vector<fs::path>{installer.parent_path()});
    EXPECT_EQ(test::sha256_hex(test::read_text(installer.string())),
              test::content_sha256(kSize, kSeed));
    // Ranged requests, over more than one connection, and no more than four at a time.
    const auto requests = server_.requests_for("/pub/orvexdm_1.0.2_amd64.deb");
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                            [](const auto& r) { return r.range.has_value(); }));
    EXPECT_LE(server_.connections_accepted(), 5);  // the probe's and four workers'
    EXPECT_GE(server_.connections_accepted(), 2);

    // Each download gets a folder of its own.
    const fs::path again = download(info, front_.ca_file());
    EXPECT_NE(again.parent_path(), installer.parent_path());
}

TEST_F(UpdateDownload, AddressEndingInSlashGetsTheFallbackName) {
    server_.add_redirect("/pub/dir/", front_.url("/pub/dir/index"));
    const UpdateInfo info{"1.0.2", front_.url("/pub/dir/"), test::content_sha256(kSize, kSeed)};
    EXPECT_EQ(fs::path(download(info, front_.ca_file())).filename(),
              "Orvex-Download-Manager-setup");
}

TEST_F(UpdateDownload, DigestMismatchLeavesNoInstaller) {
    const UpdateInfo info{"1.0.2", front_.url("/pub/orvexdm_1.0.2_amd64.deb"),
                          std::string(64, '0')};
    try {
        download(info, front_.ca_file());
        ADD_FAILURE() << "a wrong digest was accepted";
    } catch (const IntegrityError& e) {
        EXPECT_STREQ(e.what(), "SHA-256 does not match");
    }
    const std::vector<fs::path> dirs = update_dirs();
    ASSERT_EQ(dirs.size(), 1u);
    EXPECT_FALSE(fs::exists(dirs[0] / "orvexdm_1.0.2_amd64.deb"));
    EXPECT_TRUE(fs::exists(dirs[0] / "orvexdm_1.0.2_amd64.deb.orvexpart"));
}

TEST_F(UpdateDownload, OnlyHttpsAtEveryHop) {
    // The https address redirects to the same installer over plain http.
    server_.add_redirect("/pub/to-plain.deb", server_.url("/pub/orvexdm_1.0.2_amd64.deb"));
    const UpdateInfo info{"1.0.2", front_.url("/pub/to-plain.deb"),
                          test::content_sha256(kSize, kSeed)};
    try {
        download(info, front_.ca_file());
        ADD_FAILURE() << "followed a redirect to plain http";
    } catch (const NetworkError&) {
        // curl refuses the scheme before it connects: the plain address gets no request.
    }
    EXPECT_FALSE(server_.requests_for("/pub/to-plain.deb").empty());
    EXPECT_TRUE(server_.requests_for("/pub/orvexdm_1.0.2_amd64.deb").empty());
    const std::vector<fs::path> dirs = update_dirs();
    ASSERT_EQ(dirs.size(), 1u);
    for (const auto& entry : fs::directory_iterator(dirs[0])) {
        EXPECT_EQ(entry.file_size(), 0u) << entry.path();
    }
}

TEST_F(UpdateDownload, InformationWithoutSafeInstallerIsRefusedBeforeAnyRequest) {
    const std::string digest = test::content_sha256(kSize, kSeed);
    const std::string plain = server_.url("/pub/orvexdm_1.0.2_amd64.deb");
    const UpdateInfo cases[] = {
        {"1.0.2", plain, digest},
        {"1.0.2", front_.url("/pub/orvexdm_1.0.2_amd64.deb"), ""},
        {"1.0.2", front_.url("/pub/orvexdm_1.0.2_amd64.deb"), digest.substr(1)},
    };
    for (const UpdateInfo& info : cases) {
        EXPECT_THROW(download(info, front_.ca_file()), UpdateError) << info.url;
    }
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_TRUE(update_dirs().empty());
}

}  // namespace
}  // namespace orvex::updater
