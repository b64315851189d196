#include "core/utils/categories.hpp"

#include <algorithm>
#include <string>

#include "core/utils/file_names.hpp"

namespace orvex {

std::string_view category_for(std::string_view filename) {
    std::string extension = split_name(filename).extension;
    extension.erase(0, extension.find_first_not_of('.'));
    std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    for (const auto& [category, extensions] : CATEGORY_EXT) {
        if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end()) {
            return category;
        }
    }
    return CATEGORIES.back();
}

}  // namespace orvex
