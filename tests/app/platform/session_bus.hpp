#pragma once
// A private D-Bus session bus for one test program: dbus-daemon with a configuration of its own
// (no service activation, so no real file manager can answer), ended with the object.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "temp_dir.hpp"

extern char** environ;

namespace orvex::test {

class SessionBus {
  public:
    SessionBus() {
        const std::filesystem::path config = folder_ / "session.conf";
        write_text(config.string(),
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                   "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig>\n"
                   "  <type>session</type>\n"
                   "  <listen>unix:dir=" + folder_.path().string() + "</listen>\n"
                   "  <auth>EXTERNAL</auth>\n"
                   "  <policy context=\"default\">\n"
                   "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                   "    <allow eavesdrop=\"true\"/>\n"
                   "    <allow own=\"*\"/>\n"
                   "  </policy>\n"
                   "</busconfig>\n");
        int out[2];
        if (::pipe(out) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string program = "dbus-daemon";
        std::string config_arg = "--config-file=" + config.string();
        std::string print = "--print-address=1";
        std::string nofork = "--nofork";
        std::string nopid = "--nopidfile";
        char* argv[] = {program.data(), config_arg.data(), print.data(), nofork.data(),
                        nopid.data(), nullptr};
        const int spawned = ::posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) {
            ::close(out[0]);
            throw std::runtime_error("cannot start dbus-daemon");
        }
        char c;
        pollfd ready{out[0], POLLIN, 0};
        while (::poll(&ready, 1, 10000) == 1 && ::read(out[0], &c, 1) == 1 && c != '\n') {
            address_ += c;
        }
        ::close(out[0]);
        if (address_.empty()) {
            stop();
            throw std::runtime_error("dbus-daemon gave no address");
        }
    }
    ~SessionBus() { stop(); }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    const std::string& address() const { return address_; }

  private:
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }

    TempDir folder_;
    pid_t pid_ = 0;
    std::string address_;
};

}  // namespace orvex::test
