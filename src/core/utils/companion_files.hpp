#pragma once
// The files a download keeps beside its destination while it runs: the part file, the resume
// metadata and the metadata's temporary copy, each named by the destination path followed by a
// suffix. A file of another download (or a name chosen by a server) must never take one of these
// names, or a later download of that destination would take its bytes or its state for its own.
#include <array>
#include <string_view>

namespace orvex {

// Suffix of the part file beside the destination.
inline constexpr std::string_view PART_EXT = ".orvexpart";
// Suffix of the resume metadata file beside the destination.
inline constexpr std::string_view META_EXT = ".orvexmeta";
// The metadata's temporary copy: the metadata path followed by ".tmp".
inline constexpr std::string_view kMetaTempExt = ".orvexmeta.tmp";
static_assert(kMetaTempExt.starts_with(META_EXT));

inline constexpr std::array<std::string_view, 3> kCompanionSuffixes{PART_EXT, META_EXT,
                                                                    kMetaTempExt};

}  // namespace orvex
