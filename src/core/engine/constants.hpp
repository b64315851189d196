#pragma once
// Constants of the download engine.
#include <cstdint>
#include <string_view>

#include "core/utils/companion_files.hpp"  // PART_EXT, META_EXT

namespace orvex {

// Smallest file size split over several connections.
inline constexpr std::int64_t MIN_SPLIT_SIZE = 1048576;
// Largest block in which response bodies are read.
inline constexpr std::size_t BLOCK = 65536;
// Default User-Agent of every engine request.
inline constexpr std::string_view DEFAULT_UA =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) OrvexDownloadManager/1.0";

}  // namespace orvex
