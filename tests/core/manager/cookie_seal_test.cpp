/*
 * Tests CookieSeal, which turns cookie values into sealed strings that hide the plain text, using
 * a 32-byte key kept in a file. The key file is created only on the first seal, with owner-only
 * access. Each seal uses a fresh nonce, and open returns plain values as found and no value for
 * sealed text it cannot open. seal_extra and open_extra apply this to every Cookie header, in any
 * letter case, inside a JSON object. The fixture gives each test a fresh temporary folder with the
 * key under app/.
 */
#include "core/manager/cookie_seal.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/log/log_capture.hpp"
#include "core/paths/paths.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace orvex {
namespace {

class CookieSealTest : public testing::Test {
  protected:
    std::filesystem::path key_path() const { return dir_ / "app" / "cookie.key"; }

    test::TempDir dir_;
};

TEST_F(CookieSealTest, SealedValueRoundTripsAndHidesThePlainText) {
    // Constructing a seal does not touch the disk; the key appears only when something is sealed.
    CookieSeal seal(key_path());
    EXPECT_FALSE(std::filesystem::exists(key_path()));
    const std::string sealed = seal.seal("session=s3cr3t-value");
    EXPECT_TRUE(CookieSeal::is_sealed(sealed));
    EXPECT_EQ(sealed.find("s3cr3t"), std::string::npos);
    // Because every seal differs, equal cookies cannot be recognised by comparing their sealed
    // strings.
    EXPECT_NE(seal.seal("session=s3cr3t-value"), sealed);  // a fresh nonce every time
    EXPECT_EQ(seal.open(sealed), "session=s3cr3t-value");
    // A second instance (the next program start) reads the same key.
    CookieSeal again(key_path());
    EXPECT_EQ(again.open(sealed), "session=s3cr3t-value");
}

TEST_F(CookieSealTest, KeyFileIsCreatedOnFirstUseForTheUserAlone) {
    CookieSeal seal(key_path());
    seal.seal("x");
    struct stat st {};
    ASSERT_EQ(::stat(key_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The file holds exactly 32 bytes, and the folder made for it has no group or other permission
    // bits.
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(::stat(key_path().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST_F(CookieSealTest, PlainValueIsUsedAsFound) {
    CookieSeal seal(key_path());
    EXPECT_EQ(seal.open("a=b; c=d"), "a=b; c=d");
    // Opening a plain value needs no key, so none is created.
    EXPECT_FALSE(std::filesystem::exists(key_path()));
}

TEST_F(CookieSealTest, ValueSealedUnderAnotherKeyCannotBeOpened) {
    std::string sealed;
    {
        CookieSeal seal(key_path());
        sealed = seal.seal("secret");
    }
    // With the file removed, the next seal generates a different key, and the old sealed value can
    // no longer be opened.
    std::filesystem::remove(key_path());
    CookieSeal other(key_path());
    other.seal("make a new key");
    EXPECT_FALSE(other.open(sealed).has_value());
    EXPECT_FALSE(other.open(std::string(kSealPrefix) + "not base64 !!").has_value());
    // "AAAA" is valid base64 but decodes to only three bytes, which must also yield no value.
    EXPECT_FALSE(other.open(std::string(kSealPrefix) + "AAAA").has_value());
}

TEST_F(CookieSealTest, ExtraSealsEveryCookieHeaderAndDropsUnreadableOnes) {
    CookieSeal seal(key_path());
    // The header names differ only in case. Both cookie spellings are sealed, other headers pass
    // unchanged, and keys outside headers are kept.
    const nlohmann::json extra = {
        {"headers", {{"Cookie", "a=1"}, {"REFERER", "http://r/"}, {"cOOkie", "b=2"}}},
        {"height", 720},
    };
    const nlohmann::json sealed = seal.seal_extra(extra);
    EXPECT_TRUE(CookieSeal::is_sealed(sealed["headers"]["Cookie"].get<std::string>()));
    EXPECT_TRUE(CookieSeal::is_sealed(sealed["headers"]["cOOkie"].get<std::string>()));
    EXPECT_EQ(sealed["headers"]["REFERER"], "http://r/");
    EXPECT_EQ(sealed["height"], 720);
    EXPECT_EQ(seal.open_extra(sealed), extra);

    nlohmann::json damaged = sealed;
    // open_extra drops a cookie header it cannot open instead of failing the whole object, and the
    // other headers survive.
    damaged["headers"]["Cookie"] = std::string(kSealPrefix) + "AAAA";
    const nlohmann::json opened = seal.open_extra(damaged);
    EXPECT_FALSE(opened["headers"].contains("Cookie"));
    EXPECT_EQ(opened["headers"]["cOOkie"], "b=2");
    EXPECT_EQ(opened["headers"]["REFERER"], "http://r/");

    const nlohmann::json no_headers = {{"container", "webm"}};
    // An object without headers comes back equal.
    EXPECT_EQ(seal.seal_extra(no_headers), no_headers);
}

TEST_F(CookieSealTest, DamagedKeyFileIsReplacedWhenSealing) {
    std::filesystem::create_directories(key_path().parent_path());
    // Five bytes cannot be a 32-byte key, so the first seal replaces the file with a fresh key.
    std::ofstream(key_path()) << "short";
    CookieSeal seal(key_path());
    const std::string sealed = seal.seal("v");
    EXPECT_EQ(seal.open(sealed), "v");
    EXPECT_EQ(std::filesystem::file_size(key_path()), 32u);
}

// A damaged regular file is replaced, but a key path that exists without being a regular file is
// left alone, because replacing it would cut off the real key.
TEST_F(CookieSealTest, AKeyFileThatExistsButCannotBeReadIsNeverReplaced) {
    // The real key, reached through a link (refused) or replaced by a folder (unreadable).
    const auto real_key = dir_ / "elsewhere" / "cookie.key";
    std::string sealed;
    {
        CookieSeal original(real_key);
        sealed = original.seal("session=keep-me");
    }
    const nlohmann::json stored = {{"headers", {{"Cookie", sealed}, {"Referer", "r"}}}};
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a link", [&] { std::filesystem::create_symlink(real_key, key_path()); }},
        {"a folder", [&] { std::filesystem::create_directory(key_path()); }},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh app folder holding only the link or the folder it makes.
        std::filesystem::remove_all(key_path().parent_path());
        std::filesystem::create_directories(key_path().parent_path());
        c.make();
        LogCapture log;
        CookieSeal seal(key_path());
        // Sealing fails with system_error here. open_extra keeps the unopened cookie as its sealed
        // text rather than dropping it, so sealing again returns the stored object unchanged and
        // nothing is lost.
        EXPECT_THROW(seal.seal("other"), std::system_error) << c.what;
        // The stored cookie stays sealed in memory and is stored again unchanged.
        const nlohmann::json opened = seal.open_extra(stored);
        EXPECT_EQ(opened["headers"]["Cookie"], sealed) << c.what;
        EXPECT_EQ(seal.seal_extra(opened), stored) << c.what;
        // symlink_status inspects the link itself rather than its target.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(key_path()))) << c.what;
        EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(key_path())))
            << c.what;
        bool logged = false;
        // The refusal must be reported as an error-level record mentioning the cookie key.
        for (const LogRecord& r : log.records()) {
            logged = logged || (r.level == LogLevel::error &&
                                r.message.find("cookie key") != std::string::npos);
        }
        EXPECT_TRUE(logged) << c.what;
    }
    // The real key still opens the cookie.
    CookieSeal original(real_key);
    EXPECT_EQ(original.open(sealed), "session=keep-me");
}

// With both XDG_CONFIG_HOME and HOME unset, the path still comes out absolute: it is built from
// home_dir() plus .config and the application folder.
TEST(CookieSealPath, FollowsTheHomeFolderLookupWhenHomeIsUnset) {
    test::ScopedEnv no_xdg("XDG_CONFIG_HOME", std::nullopt);
    test::ScopedEnv no_home("HOME", std::nullopt);
    const std::filesystem::path key = default_seal_key_path();
    EXPECT_TRUE(key.is_absolute()) << key;
    EXPECT_EQ(key, home_dir() / ".config" / "BelmaroDownloadManager" / "cookie.key");
}

}  // namespace
}  // namespace orvex
