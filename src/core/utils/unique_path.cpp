#include "core/utils/unique_path.hpp"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/utils/companion_files.hpp"
#include "core/utils/file_names.hpp"
#include "core/utils/utf8.hpp"

namespace orvex {
namespace {

// Any directory entry counts, a dangling link included: creating a file there would follow it.
bool entry_exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// A companion file left at the candidate (a download in progress, or its remains) would be taken
// for the new download's own: its part bytes or its resume state.
bool path_in_use(const std::string& path) {
    return entry_exists(path) || std::any_of(kCompanionSuffixes.begin(), kCompanionSuffixes.end(),
                                             [&](std::string_view suffix) {
                                                 return entry_exists(path + std::string(suffix));
                                             });
}

std::string join(const std::string& directory, const std::string& name) {
    return (std::filesystem::path(directory) / name).string();
}

// stem + suffix + extension within kMaxNameBytes, the stem cut by whole characters: a numbered
// variant of a long name must still leave room for the suffixes of the download's own files.
std::string fitted_name(const std::string& stem, const std::string& suffix,
                        const std::string& extension) {
    const std::size_t fixed = suffix.size() + extension.size();
    if (stem.size() + fixed <= kMaxNameBytes) {
        return stem + suffix + extension;
    }
    std::u32string chars = utf8_decode(stem);
    std::string cut = stem;
    while (!chars.empty() && cut.size() + fixed > kMaxNameBytes) {
        chars.pop_back();
        cut = utf8_encode(chars);
    }
    return cut + suffix + extension;
}

}  // namespace

std::string unique_path(const std::string& directory, const std::string& name,
                        const PathTaken& taken) {
    const NameParts parts = split_name(name);
    std::string candidate = join(directory, fitted_name(parts.stem, "", parts.extension));
    for (int counter = 1; path_in_use(candidate) || (taken && taken(candidate)); ++counter) {
        candidate = join(directory, fitted_name(parts.stem, " (" + std::to_string(counter) + ")",
                                                parts.extension));
    }
    return candidate;
}

}  // namespace orvex
