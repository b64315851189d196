#include "core/engine/link_origin.hpp"

#include <gtest/gtest.h>

namespace orvex {
namespace {

TEST(SameOrigin, SchemeHostAndPortDecide) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"http://h/a?x=1", "http://h/b", true},
        {"http://Host/a", "http://host:80/b", true},
        {"https://h/a", "https://h:443/b", true},
        {"http://u:p@h/a", "http://h/b", true},
        {"http://127.0.0.1:8080/a", "http://localhost:8080/a", false},
        {"http://127.0.0.1:8080/a", "http://127.0.0.1:8081/a", false},
        {"http://h/a", "https://h/a", false},
        {"http://h/a", "http://h.example/a", false},
        {"http://h/a", "not a link", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(same_origin(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(same_origin(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
}

}  // namespace
}  // namespace orvex
