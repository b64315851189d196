#pragma once
// A test that cannot run here is skipped, and CTest counts a skip as a pass. In CI (CI=true) the
// machine is ours to prepare, so there a skip would only hide that the test never ran: it fails
// with the same reason instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace orvex::test {

// Like GTEST_SKIP and FAIL, it ends only itself: the caller returns right after it.
inline void skip_or_fail_in_ci(const std::string& reason) {
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string_view(ci) == "true") {
        FAIL() << reason << " (a skip counts as a failure where CI=true)";
    }
    GTEST_SKIP() << reason;
}

}  // namespace orvex::test
