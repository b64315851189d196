// Reading a published SHA-256: which files are tried for a link, and which line of a listing
// counts for the file.
#include "core/engine/checksum_file.hpp"

#include <gtest/gtest.h>

namespace orvex {
namespace {

const std::string kHash(64, 'a');
const std::string kOther(64, 'b');

TEST(ChecksumFile, LinksAreTheFilesOwnThenTheFoldersListOnTheSameSite) {
    struct Case {
        std::string url;
        std::vector<std::string> links;
    };
    const std::vector<Case> cases{
        {"https://mirror.example/debian/cd/debian.iso",
         {"https://mirror.example/debian/cd/debian.iso.sha256",
          "https://mirror.example/debian/cd/SHA256SUMS"}},
        {"http://127.0.0.1:8080/a.bin?token=1#top",
         {"http://127.0.0.1:8080/a.bin.sha256", "http://127.0.0.1:8080/SHA256SUMS"}},
        {"HTTPS://h/x", {"HTTPS://h/x.sha256", "HTTPS://h/SHA256SUMS"}},
        {"https://h/folder/", {}},
        {"https://h", {}},
        {"ftp://h/a.iso", {}},
        {"not a link", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> links;
        for (const ChecksumLink& link : checksum_links(c.url)) {
            links.push_back(link.url);
        }
        EXPECT_EQ(links, c.links) << c.url;
        if (!links.empty()) {
            EXPECT_TRUE(checksum_links(c.url)[0].bare_allowed);
            EXPECT_FALSE(checksum_links(c.url)[1].bare_allowed);
        }
    }
}

TEST(ChecksumFile, TheLineForTheFileCounts) {
    const std::string upper = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    struct Case {
        std::string listing;
        bool bare_allowed;
        std::optional<std::string> digest;
    };
    const std::vector<Case> cases{
        {kOther + "  other.iso\n" + kHash + "  disk.iso\n", false, kHash},  // text mode
        {kHash + " *disk.iso\r\n", false, kHash},                           // binary, CRLF
        {kHash + "  ./disk.iso", false, kHash},
        {upper + "  disk.iso", false, kHash},  // any letter case
        {kHash + "\n", true, kHash},           // a bare hash
        {"  " + kHash + "  \n", true, kHash},
        {kHash + "\n", false, std::nullopt},  // bare: only in the file's own .sha256
        {kOther + "  other.iso\n" + kHash, true, std::nullopt},  // a listing of other files
        {kHash + "  disk.iso.part\n", false, std::nullopt},
        {kHash + "  sub/disk.iso\n", false, std::nullopt},
        {kHash + " disk.iso\n", false, std::nullopt},             // one blank: not sha256sum's form
        {kHash.substr(1) + "  disk.iso\n", false, std::nullopt},  // 63 digits
        {std::string(64, 'g') + "  disk.iso\n", false, std::nullopt},
        {"<html><body>Not found</body></html>", true, std::nullopt},
        {"", true, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(digest_in_listing(c.listing, "disk.iso", c.bare_allowed), c.digest) << c.listing;
    }
}

}  // namespace
}  // namespace orvex
