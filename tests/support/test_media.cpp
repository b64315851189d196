#include "test_media.hpp"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "core/video/child_process.hpp"
#include "temp_dir.hpp"

namespace orvex::test {

namespace fs = std::filesystem;

namespace {

// Bump when the media change, so that no test process reads an older set.
constexpr const char* kMediaName = "video-media-1";

void ffmpeg(std::vector<std::string> args, const fs::path& cwd) {
    std::vector<std::string> argv{"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess child(argv, {cwd.string(), {}});
    std::string errors;
    child.read_lines([](std::string_view) {},
                     [&](std::string_view line) { errors.append(line).push_back('\n'); });
    if (child.wait() != 0) {
        throw std::runtime_error("ffmpeg failed: " + errors);
    }
}

void make_media(const fs::path& dir) {
    const std::vector<std::string> sources{
        "-f", "lavfi", "-i", "testsrc=size=320x240:rate=15:duration=2",
        "-f", "lavfi", "-i", "sine=frequency=440:duration=2"};
    std::vector<std::string> clip = sources;
    clip.insert(clip.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest",
                             "-movflags", "+faststart", "clip.mp4"});
    ffmpeg(clip, dir);

    fs::create_directory(dir / "dash");
    std::vector<std::string> dash = sources;
    dash.insert(dash.end(), {"-map",
                             "0:v",
                             "-map",
                             "0:v",
                             "-map",
                             "1:a",
                             "-map",
                             "0:v",
                             "-map",
                             "1:a",
                             "-c:v:0",
                             "libx264",
                             "-s:v:0",
                             "320x240",
                             "-c:v:1",
                             "libx264",
                             "-s:v:1",
                             "160x120",
                             "-preset",
                             "ultrafast",
                             "-c:a:0",
                             "aac",
                             "-b:a:0",
                             "64k",
                             "-c:v:2",
                             "libvpx-vp9",
                             "-s:v:2",
                             "320x240",
                             "-deadline",
                             "realtime",
                             "-cpu-used",
                             "8",
                             "-b:v:2",
                             "200k",
                             "-c:a:1",
                             "libopus",
                             "-b:a:1",
                             "48k",
                             "-f",
                             "dash",
                             "-dash_segment_type",
                             "auto",
                             "-seg_duration",
                             "1",
                             "-adaptation_sets",
                             "id=0,streams=0,1 id=1,streams=2 id=2,streams=3 id=3,streams=4",
                             "manifest.mpd"});
    ffmpeg(dash, dir / "dash");
}

fs::path program_dir() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

}  // namespace

const fs::path& media_dir() {
    static const fs::path kDir = [] {
        const fs::path final_dir = program_dir() / kMediaName;
        if (fs::exists(final_dir / "clip.mp4")) {
            return final_dir;
        }
        // Made aside and renamed into place: test processes running side by side either see
        // the whole set or none of it.
        const fs::path scratch =
            program_dir() / (std::string(kMediaName) + ".tmp" + std::to_string(::getpid()));
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        make_media(scratch);
        std::error_code ec;
        fs::rename(scratch, final_dir, ec);
        if (ec) {
            fs::remove_all(scratch);
        }
        return final_dir;
    }();
    return kDir;
}

ProgramResult run_program(const std::vector<std::string>& argv) {
    ChildProcess child(argv, {});
    ProgramResult result;
    child.read_lines([&](std::string_view line) { result.out.append(line).push_back('\n'); },
                     [](std::string_view) {});
    result.status = child.wait();
    return result;
}

nlohmann::json probe(const fs::path& file) {
    const ProgramResult result =
        run_program({"ffprobe", "-v", "error", "-show_entries",
                     "format=format_name:stream=codec_type,codec_name,height,bit_rate", "-of",
                     "json", file.string()});
    if (result.status != 0) {
        throw std::runtime_error("ffprobe failed on " + file.string());
    }
    return nlohmann::json::parse(result.out);
}

std::vector<pid_t> processes_mentioning(const std::string& text) {
    std::vector<pid_t> pids;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::string cmdline = read_text(entry.path() / "cmdline");
        if (cmdline.find(text) != std::string::npos) {
            pids.push_back(std::stoi(name));
        }
    }
    return pids;
}

namespace {

// State and process group from /proc/PID/stat; the command name may hold spaces and
// parentheses, so the fields are read after its last ")".
bool read_stat(pid_t pid, char& state, pid_t& pgid) {
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return false;
    }
    int ppid = 0;
    return std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &ppid, &pgid) == 3;
}

}  // namespace

pid_t group_of(pid_t pid) {
    char state = 0;
    pid_t pgid = -1;
    return read_stat(pid, state, pgid) ? pgid : -1;
}

std::vector<pid_t> live_members(pid_t pgid) {
    std::vector<pid_t> pids;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        char state = 0;
        pid_t group = -1;
        if (read_stat(std::stoi(name), state, group) && group == pgid && state != 'Z' &&
            state != 'X') {
            pids.push_back(std::stoi(name));
        }
    }
    return pids;
}

}  // namespace orvex::test
