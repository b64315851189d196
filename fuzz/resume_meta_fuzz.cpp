// The resume metadata loader: any file content either loads as a state that covers the part file
// exactly, or is refused; and every state it may be given is stored losslessly (bytes that are not
// UTF-8 included).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/engine/resume_meta.hpp"
#include "fuzz_check.hpp"

namespace {

constexpr std::int64_t kPartSize = 4096;

// A folder of its own (in memory when /dev/shm is there) with a part file of kPartSize bytes.
struct Files {
    std::string folder;
    std::string part;
    std::string meta;

    Files() {
        std::string pattern = (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        pattern += "/orvex-fuzz-meta-XXXXXX";
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
        folder = pattern;
        part = folder + "/file.part";
        meta = folder + "/file.orvexmeta";
        const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        FUZZ_CHECK(fd >= 0 && ::ftruncate(fd, kPartSize) == 0);
        ::close(fd);
    }
    ~Files() {
        ::unlink(part.c_str());
        ::unlink(meta.c_str());
        ::rmdir(folder.c_str());
    }
};

Files& files() {
    static Files instance;
    return instance;
}

void write_text(const std::string& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    FUZZ_CHECK(out.good());
}

bool covers(const orvex::ResumeState& state) {
    std::int64_t next = 0;
    for (const orvex::Chunk& c : state.chunks) {
        if (c.start != next || c.end < c.start || c.pos < c.start || c.pos > c.end + 1) {
            return false;
        }
        next = c.end + 1;
    }
    return next == state.size;
}

void check_round_trip(const orvex::ResumeState& state, const std::string& url) {
    orvex::write_meta_file(files().meta, state);
    const std::optional<orvex::ResumeState> back =
        orvex::read_meta_file(files().meta, url, files().part);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(back->url == state.url && back->final_url == state.final_url);
    FUZZ_CHECK(back->size == state.size && back->chunks == state.chunks);
    FUZZ_CHECK(back->etag == state.etag && back->last_modified == state.last_modified);
}

// Splits `text` at the first newline: (head, rest).
std::pair<std::string, std::string_view> first_line(std::string_view text) {
    const std::size_t cut = text.find('\n');
    if (cut == std::string_view::npos) {
        return {std::string(text), {}};
    }
    return {std::string(text.substr(0, cut)), text.substr(cut + 1)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // First line: the job's URL; the rest: the metadata file as found on disk.
    const auto [url, content] = first_line(orvex::fuzz::bytes_of(data, size));
    write_text(files().meta, content);
    const std::optional<orvex::ResumeState> loaded =
        orvex::read_meta_file(files().meta, url, files().part);
    if (loaded) {
        FUZZ_CHECK(loaded->url == url);
        FUZZ_CHECK(loaded->size == kPartSize);
        FUZZ_CHECK(covers(*loaded));
        check_round_trip(*loaded, url);
    }

    // Any bytes as URL, address and validators, with one piece over the part file.
    const auto [etag, rest] = first_line(content);
    const auto [final_url, modified] = first_line(rest);
    orvex::ResumeState state;
    state.url = url;
    state.final_url = final_url;
    state.size = kPartSize;
    if (!etag.empty()) {
        state.etag = etag;
    }
    if (!modified.empty()) {
        state.last_modified = std::string(modified);
    }
    const std::int64_t middle = static_cast<std::int64_t>(size) % kPartSize;
    state.chunks = {{0, middle, middle / 2}, {middle + 1, kPartSize - 1, kPartSize}};
    if (middle + 1 > kPartSize - 1) {
        state.chunks = {{0, kPartSize - 1, middle}};
    }
    const std::string text = orvex::meta_text(state);
    for (unsigned char c : text) {
        FUZZ_CHECK(c >= 0x20 && c < 0x7f);  // one ASCII line
    }
    check_round_trip(state, url);
    return 0;
}
