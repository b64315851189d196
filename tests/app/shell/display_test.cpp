// The choice of Qt's platform from the environment and from which displays open.
#include "app/shell/display.hpp"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace orvex::app {
namespace {

struct Case {
    const char* name;
    DisplayEnv env;
    std::set<std::string> open;  // the X displays and Wayland display names that open
    std::string platforms;       // the list chosen; empty: Qt's own or none
    std::string problem;         // empty: none
};

TEST(ChoosePlatform, FromTheDisplaysThatOpen) {
    const Case cases[] = {
        {"X11 session", {"", ":0", "", "", "/run/u", "x11"}, {":0"}, "xcb", ""},
        {"Wayland session with Xwayland",
         {"", ":0", "wayland-0", "", "/run/u", "wayland"},
         {":0", "wayland-0"},
         "wayland;xcb",
         ""},
        {"X11 session with a stray WAYLAND_DISPLAY",
         {"", ":0", "wayland-0", "", "/run/u", "x11"},
         {":0", "wayland-0"},
         "xcb;wayland",
         ""},
        {"stale DISPLAY beside a live compositor",
         {"", ":4711", "wayland-1", "", "/run/u", ""},
         {"wayland-1"},
         "wayland",
         ""},
        {"Wayland alone", {"", "", "wayland-1", "", "/run/u", ""}, {"wayland-1"}, "wayland", ""},
        {"stale DISPLAY", {"", ":4711", "", "", "", ""}, {}, "", "cannot open DISPLAY \":4711\""},
        {"stale WAYLAND_DISPLAY",
         {"", "", "gone", "", "/run/u", "wayland"},
         {},
         "",
         "cannot open WAYLAND_DISPLAY \"gone\""},
        {"both stale",
         {"", ":4711", "gone", "", "/run/u", "wayland"},
         {},
         "",
         "cannot open WAYLAND_DISPLAY \"gone\" or DISPLAY \":4711\""},
        {"no display at all", {}, {}, "", "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {"forced xcb on a stale display",
         {"xcb", ":4711", "wayland-1", "", "/run/u", ""},
         {"wayland-1"},
         "",
         "cannot open DISPLAY \":4711\""},
        {"forced xcb without DISPLAY",
         {"xcb", "", "", "", "", ""},
         {},
         "",
         "cannot open DISPLAY (not set)"},
        {"forced list, the first stale",
         {"xcb;wayland", ":4711", "wayland-1", "", "/run/u", ""},
         {"wayland-1"},
         "",
         ""},
        {"forced platform without a display server", {"offscreen", "", "", "", "", ""}, {}, "", ""},
        {"platform options are not part of the name",
         {"xcb:nomitshm", ":0", "", "", "", ""},
         {":0"},
         "",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayProbes probes;
        probes.x11 = [&](const std::string& display) { return c.open.contains(display); };
        probes.wayland = [&](const DisplayEnv& env) {
            return c.open.contains(env.wayland_display);
        };
        const PlatformChoice choice = choose_platform(c.env, probes);
        EXPECT_EQ(choice.platforms, c.platforms);
        EXPECT_EQ(choice.problem.value_or(""), c.problem);
    }
}

TEST(ChoosePlatform, TheSentenceNamesTheCauseAndTheCommandLineTool) {
    EXPECT_EQ(no_display_sentence("cannot open DISPLAY \":4711\""),
              "OrvexDownloadManager needs a graphical desktop (cannot open DISPLAY \":4711\"); for "
              "downloads without one, use orvexdm-get.");
}

TEST(DisplayProbes, ASocketThatNobodyServesDoesNotOpen) {
    const DisplayProbes probes = DisplayProbes::system();
    EXPECT_FALSE(probes.x11(":4711"));
    DisplayEnv env;
    env.wayland_display = "no-compositor-here";
    env.runtime_dir = "/nonexistent";
    EXPECT_FALSE(probes.wayland(env));
    env.wayland_socket = "3";  // a connection handed over needs nothing opened
    EXPECT_TRUE(probes.wayland(env));
}

}  // namespace
}  // namespace orvex::app
