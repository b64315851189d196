#pragma once
// Which of Qt's window-system platforms can open a display, decided before Qt starts: Qt ends
// the process with an abort when its platform cannot, where the program owes the user one clear
// sentence and a status.
#include <functional>
#include <optional>
#include <string>

namespace orvex::app {

// The environment that names the displays.
struct DisplayEnv {
    std::string qt_platform;      // QT_QPA_PLATFORM: Qt's platform list, "name[:options];..."
    std::string display;          // DISPLAY (X11)
    std::string wayland_display;  // WAYLAND_DISPLAY
    std::string wayland_socket;   // WAYLAND_SOCKET: a connection handed over by the parent
    std::string runtime_dir;      // XDG_RUNTIME_DIR, where WAYLAND_DISPLAY's socket lives
    std::string session_type;     // XDG_SESSION_TYPE: "wayland", "x11", ...

    static DisplayEnv from_process();
};

// Whether a display can be opened: the X server named by DISPLAY, or the Wayland compositor.
struct DisplayProbes {
    std::function<bool(const std::string& display)> x11;
    std::function<bool(const DisplayEnv& env)> wayland;

    // The real checks: a connection to the X server (authorisation included), a connection to
    // the compositor's socket.
    static DisplayProbes system();
};

struct PlatformChoice {
    // The list for QT_QPA_PLATFORM when the environment names none; empty to leave Qt's own.
    std::string platforms;
    // Why no display can be opened; absent when one can.
    std::optional<std::string> problem;
};

// A native Wayland window comes first in a Wayland session, X11 (Xwayland included) first
// elsewhere; a platform whose display cannot be opened is left out. A list given in
// QT_QPA_PLATFORM is kept as it is; it fails only when none of its platforms can start.
PlatformChoice choose_platform(const DisplayEnv& env, const DisplayProbes& probes);

// The sentence for standard error when no display can be opened.
std::string no_display_sentence(const std::string& problem);

}  // namespace orvex::app
