#pragma once
// A private D-Bus session bus for one test program: dbus-daemon with a configuration of its own
// (no service activation, so no real file manager can answer), ended with the object.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "temp_dir.hpp"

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
                   "  <listen>unix:dir=" +
                       folder_.path().string() +
                       "</listen>\n"
                       "  <auth>EXTERNAL</auth>\n"
                       "  <policy context=\"default\">\n"
                       "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                       "    <allow eavesdrop=\"true\"/>\n"
                       "    <allow own=\"*\"/>\n"
                       "  </policy>\n"
                       "</busconfig>\n");
        process_ = std::make_unique<HelperServer>(
            std::vector<std::string>{"dbus-daemon", "--config-file=" + config.string(),
                                     "--print-address=1", "--nofork", "--nopidfile"});
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    const std::string& address() const { return process_->first_line(); }

  private:
    TempDir folder_;
    std::unique_ptr<HelperServer> process_;
};

}  // namespace orvex::test
