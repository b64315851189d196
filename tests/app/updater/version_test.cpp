// Version order and the installer's file name.
#include <gtest/gtest.h>

#include "app/updater/updater.hpp"

namespace orvex::updater {
namespace {

struct VersionCase {
    const char* a;
    const char* b;
    int order;  // sign of compare_versions(a, b)
};

TEST(CompareVersions, OrdersByNumbers) {
    const VersionCase cases[] = {
        {"1.10", "1.9", 1},
        {"v1.0.2", "1.0.1", 1},
        {"1.0.1.0", "1.0.1", 1},
        {"1.0.2-beta", "1.0.1", -1},  // reads as 1.0
        {"1.0.1", "1.0.1", 0},
        {" vv1.0.1\n", "1.0.1", 0},
        {"V1.0.2", "1.0.1", -1},  // only a lower-case v is dropped: "V1" is no number
        {"01.000.1", "1.0.1", 0},
        {"1.0.1", "1.0.1.", 0},
        {"", "0", -1},
        {"2", "1.99", 1},
        {"1.123456789012345678901234567890", "1.123456789012345678901234567889", 1},
        {"1.0.x.5", "1.0.5", 0},
    };
    for (const VersionCase& c : cases) {
        const int order = compare_versions(c.a, c.b);
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " vs " << c.b;
        const int reverse = compare_versions(c.b, c.a);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.order) << c.b << " vs " << c.a;
    }
}

TEST(InstallerName, LastComponentBeforeTheQuery) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://h/pub/orvexdm_1.0.2_amd64.deb", "orvexdm_1.0.2_amd64.deb"},
        {"https://h/pub/Orvex.AppImage?token=a/b.deb&x=1", "Orvex.AppImage"},
        {"https://h/pub/a%20b.deb", "a%20b.deb"},
        {"https://h/pub\\win\\setup.deb", "setup.deb"},
        {"https://h/pub/", "Orvex-Download-Manager-setup"},
        {"https://h/pub/?x=1", "Orvex-Download-Manager-setup"},
        {"https://h/pub/..", "Orvex-Download-Manager-setup"},
        {"https://h/pub/.", "Orvex-Download-Manager-setup"},
    };
    for (const auto& [url, name] : cases) {
        EXPECT_EQ(installer_name(url), name) << url;
    }
}

}  // namespace
}  // namespace orvex::updater
