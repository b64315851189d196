#include "resume_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "core/engine/chunk.hpp"
#include "core/engine/resume_meta.hpp"
#include "core/utils/companion_files.hpp"

namespace orvex::test {

bool write_paused_run(const Item& item, std::int64_t size) {
    ResumeState state;
    state.url = item.url;
    state.final_url = item.url;
    state.size = size;
    state.chunks = plan_chunks(size, true, item.connections);
    for (std::size_t i = 0; i < state.chunks.size(); ++i) {
        Chunk& chunk = state.chunks[i];
        const std::int64_t length = chunk.end - chunk.start + 1;
        if (i < state.chunks.size() / 3 || i % 7 == 3) {
            chunk.pos = chunk.end + 1;
        } else if (i % 5 == 1) {
            chunk.pos = chunk.start + length / 3;
        }
    }
    const std::string part = item.path + std::string(PART_EXT);
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const bool sized = fd >= 0 && ::ftruncate(fd, size) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    if (!sized) {
        return false;
    }
    write_meta_file(item.path + std::string(META_EXT), state);
    return true;
}

}  // namespace orvex::test
