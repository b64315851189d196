#include "app/shell/display.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include <xcb/xcb.h>

#include "core/utils/posix_io.hpp"

namespace orvex::app {
namespace {

std::string env_text(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (start <= text.size()) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return parts;
}

// The socket of the compositor named by WAYLAND_DISPLAY, as libwayland finds it.
std::string wayland_socket_path(const DisplayEnv& env) {
    const std::string name = env.wayland_display.empty() ? "wayland-0" : env.wayland_display;
    if (name.starts_with('/')) {
        return name;
    }
    return env.runtime_dir.empty() ? std::string() : env.runtime_dir + "/" + name;
}

bool x11_opens(const std::string& display) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const bool opened = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);  // also frees a connection that failed
    return opened;
}

bool wayland_opens(const DisplayEnv& env) {
    if (!env.wayland_socket.empty()) {
        return true;  // a connection made by the parent: nothing to open
    }
    const std::string path = wayland_socket_path(env);
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return fd.valid() &&
           ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool is_wayland(std::string_view platform) {
    return platform.starts_with("wayland");
}

// What a platform of Qt's list needs, and whether that opens; platforms without a display
// server of their own (offscreen, vnc, eglfs, ...) always start.
struct Probe {
    bool opens = true;
    std::string name;  // the display that did not open, for the sentence
};

std::string named(const std::string& variable, const std::string& value) {
    return value.empty() ? variable + " (not set)" : variable + " \"" + value + "\"";
}

Probe probe(std::string_view platform, const DisplayEnv& env, const DisplayProbes& probes) {
    if (platform == "xcb") {
        return {!env.display.empty() && probes.x11(env.display), named("DISPLAY", env.display)};
    }
    if (is_wayland(platform)) {
        return {probes.wayland(env), named("WAYLAND_DISPLAY", env.wayland_display)};
    }
    return {};
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : std::string(separator)) + part;
    }
    return text;
}

}  // namespace

DisplayEnv DisplayEnv::from_process() {
    return {env_text("QT_QPA_PLATFORM"), env_text("DISPLAY"),         env_text("WAYLAND_DISPLAY"),
            env_text("WAYLAND_SOCKET"),  env_text("XDG_RUNTIME_DIR"), env_text("XDG_SESSION_TYPE")};
}

DisplayProbes DisplayProbes::system() {
    return {x11_opens, wayland_opens};
}

PlatformChoice choose_platform(const DisplayEnv& env, const DisplayProbes& probes) {
    std::vector<std::string> wanted;
    const bool given = !env.qt_platform.empty();
    if (given) {
        for (const std::string& entry : split(env.qt_platform, ';')) {
            wanted.push_back(entry.substr(0, entry.find(':')));
        }
    } else {
        const bool has_wayland = !env.wayland_display.empty() || !env.wayland_socket.empty();
        const bool wayland_first = env.session_type == "wayland" || env.display.empty();
        if (has_wayland && wayland_first) {
            wanted.emplace_back("wayland");
        }
        if (!env.display.empty()) {
            wanted.emplace_back("xcb");
        }
        if (has_wayland && !wayland_first) {
            wanted.emplace_back("wayland");
        }
        if (wanted.empty()) {
            return {{}, "neither DISPLAY nor WAYLAND_DISPLAY is set"};
        }
    }
    std::vector<std::string> usable;
    std::vector<std::string> failed;
    for (const std::string& platform : wanted) {
        const Probe result = probe(platform, env, probes);
        (result.opens ? usable : failed).push_back(result.opens ? platform : result.name);
    }
    if (usable.empty()) {
        return {{}, "cannot open " + joined(failed, " or ")};
    }
    return {given ? std::string() : joined(usable, ";"), std::nullopt};
}

std::string no_display_sentence(const std::string& problem) {
    return "OrvexDownloadManager needs a graphical desktop (" + problem +
           "); for downloads without one, use orvexdm-get.";
}

}  // namespace orvex::app
