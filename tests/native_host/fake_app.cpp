// Stands in for the GUI program beside a copy of the host. It records how it was started in its
// own folder; when that folder holds "listen-after-ms", it then listens on the instance socket
// after that delay and keeps what the first connection sends.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "native_host/ipc_path.hpp"

namespace {

namespace fs = std::filesystem;

std::string link_target(const std::string& path) {
    std::error_code error;
    return fs::read_symlink(path, error).string();
}

// Descriptors other than the standard streams, listed before this program opens any of its own.
std::string other_descriptors() {
    std::string list;
    DIR* dir = ::opendir("/proc/self/fd");
    for (dirent* entry = ::readdir(dir); entry != nullptr; entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name == "0" || name == "1" || name == "2" ||
            name == std::to_string(::dirfd(dir))) {
            continue;
        }
        list += name + ":" + link_target("/proc/self/fd/" + name) + " ";
    }
    ::closedir(dir);
    return list;
}

// Written beside and renamed, so that a reader never sees half a file.
void publish(const fs::path& path, const std::string& text) {
    std::ofstream(path.string() + ".tmp", std::ios::binary) << text;
    fs::rename(path.string() + ".tmp", path);
}

std::string receive_one_connection(int listener) {
    pollfd waiting{listener, POLLIN, 0};
    if (::poll(&waiting, 1, 20'000) != 1) {
        return {};
    }
    const int connection = ::accept(listener, nullptr, nullptr);
    std::string received;
    char buffer[4096];
    for (ssize_t n; (n = ::read(connection, buffer, sizeof buffer)) > 0;) {
        received.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(connection);
    return received;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string descriptors = other_descriptors();
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();

    std::string report;
    report += "argc=" + std::to_string(argc - 1) + "\n";
    report += "arg1=" + std::string(argc > 1 ? argv[1] : "") + "\n";
    report += "sid=" + std::to_string(::getsid(0)) + "\n";
    report += "ppid=" + std::to_string(::getppid()) + "\n";
    for (int stream = 0; stream < 3; ++stream) {
        report += "fd" + std::to_string(stream) + "=" +
                  link_target("/proc/self/fd/" + std::to_string(stream)) + "\n";
    }
    report += "other_fds=" + descriptors + "\n";
    std::ofstream(folder / "fake-starts", std::ios::app) << "started\n";
    publish(folder / "fake-report", report);

    std::ifstream delay_file(folder / "listen-after-ms");
    int delay_ms = 0;
    if (!(delay_file >> delay_ms)) {
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    const std::string path = orvex::host::ipc_socket_path().string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0) {
        return 1;
    }
    publish(folder / "fake-received", receive_one_connection(listener));
    ::close(listener);
    ::unlink(path.c_str());
    return 0;
}
