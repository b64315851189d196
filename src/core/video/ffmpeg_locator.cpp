#include "core/video/ffmpeg_locator.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace orvex {

namespace {

namespace fs = std::filesystem;

// The search path of a process that has no PATH (what execvp and Python use).
constexpr std::string_view kDefaultPath = "/bin:/usr/bin";

bool is_executable_file(const fs::path& candidate) {
    std::error_code ec;
    return fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> find_ffmpeg_in(std::optional<std::string_view> path_var,
                                          const fs::path& program_dir) {
    std::string_view rest = path_var.value_or(kDefaultPath);
    while (true) {
        const size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        // Entries that depend on the current folder (empty or relative ones) are no place to
        // pick up a program from, and the result must be a full path anyway.
        if (fs::path(dir).is_absolute()) {
            const fs::path candidate = fs::path(dir) / "ffmpeg";
            if (is_executable_file(candidate)) {
                return candidate.string();
            }
        }
        if (colon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(colon + 1);
    }
    if (!program_dir.empty()) {
        for (const fs::path& candidate :
             {program_dir / "ffmpeg", program_dir / "ffmpeg" / "ffmpeg"}) {
            if (is_executable_file(candidate)) {
                return candidate.string();
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> ffmpeg_path() {
    const char* path_var = std::getenv("PATH");
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return find_ffmpeg_in(path_var ? std::optional<std::string_view>(path_var) : std::nullopt,
                          ec ? fs::path() : exe.parent_path());
}

}  // namespace orvex
