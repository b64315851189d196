#include "utils/unique_path.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "utils/file_names.hpp"

namespace orvex {
namespace {

// The engine's PART_EXT; repeated here because the utilities sit below the engine.
constexpr std::string_view kPartFileSuffix = ".orvexpart";

// Any directory entry counts, a dangling link included: creating a file there would follow it.
bool entry_exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

std::string join(const std::string& directory, const std::string& name) {
    return (std::filesystem::path(directory) / name).string();
}

}  // namespace

std::string unique_path(const std::string& directory, const std::string& name,
                        const PathTaken& taken) {
    const NameParts parts = split_name(name);
    std::string candidate = join(directory, name);
    for (int counter = 1;
         entry_exists(candidate) || entry_exists(candidate + std::string(kPartFileSuffix)) ||
         (taken && taken(candidate));
         ++counter) {
        candidate =
            join(directory, parts.stem + " (" + std::to_string(counter) + ")" + parts.extension);
    }
    return candidate;
}

}  // namespace orvex
