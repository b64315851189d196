#pragma once
// The resume metadata file beside a ranged download: what it holds, how it is written (a
// temporary copy, then one rename) and when a stored file may be trusted again.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/chunk.hpp"
#include "core/engine/clock.hpp"

namespace orvex {

struct ResumeState {
    std::string url;
    std::string final_url;
    std::int64_t size = 0;
    std::optional<std::string> etag;
    std::optional<std::string> last_modified;
    std::vector<Chunk> chunks;
};

// The file's text: one ASCII line, keys in a fixed order.
std::string meta_text(const ResumeState& state);

// Writes `meta_path` + ".tmp" as a new file (what stood there is removed first; no link is
// followed) and renames it over `meta_path`. Throws std::system_error.
void write_meta_file(const std::string& meta_path, const ResumeState& state);

// The stored state when the file is valid for a job of `url` whose part file is `part_path`:
// readable JSON object, same url, part file present, non-zero size with ranges true, part file
// of that length, every chunk entry three integers. A missing "final_url" reads as `url`.
std::optional<ResumeState> read_meta_file(const std::string& meta_path, const std::string& url,
                                          const std::string& part_path);

// Throttles the writes of one job's metadata file to one a second, unless forced.
class MetaThrottle {
  public:
    explicit MetaThrottle(MonotonicClock clock) : clock_(std::move(clock)) {}
    // True when a save should go ahead now; the save time moves on either way.
    bool due(bool force);

  private:
    MonotonicClock clock_;
    double last_save_ = 0.0;
};

}  // namespace orvex
