#pragma once
// Finds the FFmpeg executable that merges streams and converts audio to MP3.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvex {

// Looked up afresh on every call, so an FFmpeg installed while the program runs is found: the
// first executable "ffmpeg" in the folders of PATH, else one shipped in the program's folder or
// in its "ffmpeg" subfolder; absent when there is none.
std::optional<std::string> ffmpeg_path();

// The same lookup with its inputs given: `path_var` is a PATH value (absent when PATH is
// unset), `program_dir` the folder of the running program (empty when unknown).
std::optional<std::string> find_ffmpeg_in(std::optional<std::string_view> path_var,
                                          const std::filesystem::path& program_dir);

}  // namespace orvex
