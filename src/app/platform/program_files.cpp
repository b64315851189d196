/*
 * Locates the program's own files: the running executable through /proc/self/exe, and the host and
 * the extension folder by joining fixed names to the program folder. extension_id reads the id
 * file whole, checks it is UTF-8, and trims Unicode white space from both ends.
 */
#include "app/platform/program_files.hpp"

#include <fstream>
#include <iterator>

#include "app/platform/platform_error.hpp"
#include "core/utils/utf8.hpp"

namespace orvex::platform {

namespace fs = std::filesystem;

std::string exe_command() {
    // read_symlink throws filesystem_error when the link cannot be read; the quotes keep a path
    // with blanks as one word.
    return "\"" + fs::read_symlink("/proc/self/exe").string() + "\"";
}

fs::path host_exe_path(const fs::path& program_dir) {
    return program_dir / kHostExeName;
}

fs::path extension_dir(const fs::path& program_dir) {
    return program_dir / kExtensionDirName;
}

std::string extension_id(const fs::path& program_dir) {
    const fs::path file = extension_dir(program_dir) / kExtensionIdFile;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        // A missing or unopenable file falls back to the built-in id.
        return std::string(EXTENSION_ID);
    }
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        // A read error falls back to the built-in id too.
        return std::string(EXTENSION_ID);
    }
    if (!utf8_valid(bytes)) {
        throw PlatformError("extension_id", file.string() + " is not UTF-8 text");
    }
    // Decoded to code points so trimming tests whole characters, not single bytes.
    std::u32string text = utf8_decode(bytes);
    std::size_t begin = 0;
    std::size_t end = text.size();
    // Example: "  abc\n" trims to "abc"; a file of only white space gives an empty string.
    while (begin < end && is_unicode_space(text[begin])) {
        ++begin;
    }
    while (end > begin && is_unicode_space(text[end - 1])) {
        --end;
    }
    return utf8_encode(std::u32string_view(text).substr(begin, end - begin));
}

}  // namespace orvex::platform
