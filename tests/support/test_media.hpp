#pragma once
// Media for the video tests, made once with FFmpeg's test sources and shared by every test
// process, and small helpers to run the FFmpeg tools and to look at processes.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvex::test {

// The folder holding "clip.mp4" (2 s, 320x240 H.264 with AAC audio) and "dash/manifest.mpd"
// (H.264 at 240 and 120 lines, AAC, VP9 at 240 lines, Opus; one file each per stream).
const std::filesystem::path& media_dir();

struct ProgramResult {
    int status = -1;
    std::string out;
};

// Runs a program from an argument vector and collects its standard output.
ProgramResult run_program(const std::vector<std::string>& argv);

// ffprobe's description of a media file: {"format": {...}, "streams": [...]}.
nlohmann::json probe(const std::filesystem::path& file);

// Processes whose command line contains `text`.
std::vector<pid_t> processes_mentioning(const std::string& text);

// The process group of `pid`, or -1 when it is gone.
pid_t group_of(pid_t pid);

// Processes of group `pgid` that still run (zombies, already dead, are left out).
std::vector<pid_t> live_members(pid_t pgid);

}  // namespace orvex::test
