#pragma once
// Runs tls_front.py: an HTTPS address on 127.0.0.1 in front of a plain test server, with a test
// CA made for it. The process is ended when the object goes.
#include <filesystem>
#include <string>

#include "child_process.hpp"

namespace orvex::test {

class TlsFront {
  public:
    // `folder` receives the certificates; `backend_port` is the plain server's port.
    TlsFront(const std::filesystem::path& folder, int backend_port)
        : ca_file_(folder / "ca.pem"),
          process_(
              {"python3", ORVEX_TLS_FRONT_SCRIPT, folder.string(), std::to_string(backend_port)}),
          port_(std::stoi(process_.first_line())) {}

    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::string ca_file() const { return ca_file_.string(); }

  private:
    std::filesystem::path ca_file_;
    HelperServer process_;
    int port_;
};

}  // namespace orvex::test
