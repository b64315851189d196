/*
 * Builds a fixed list of downloads in assorted states and writes them into a database as program
 * rows. sample_items fills each item through make, then sets the extras each one needs: finish
 * time, error text, schedule or video kind. store_items inserts the items one by one through the
 * database and the cookie seal opened at the given paths.
 */
#include "sample_items.hpp"

#include <ctime>

#include "core/db/database.hpp"
#include "core/manager/cookie_seal.hpp"
#include "core/manager/download_rows.hpp"

namespace orvex::test {
namespace {

// Derives the URL and the on-disk path from the file name, so each item is found at folder/name.
// added_at grows by 60 seconds per queue place, so order 3 is 180 seconds after the base.
Item make(std::string name, std::string category, Status status, std::int64_t size,
          std::int64_t downloaded, const std::filesystem::path& folder, int order) {
    Item item;
    item.url = "https://downloads.example.org/files/" + name;
    item.filename = std::move(name);
    item.category = std::move(category);
    item.dest_dir = folder.string();
    item.path = (folder / item.filename).string();
    item.size = size;
    item.downloaded = downloaded;
    item.status = status;
    item.added_at = 1'797'000'000.0 + order * 60.0;
    item.queue_order = order;
    return item;
}

}  // namespace

std::vector<Item> sample_items(const std::filesystem::path& downloads) {
    std::vector<Item> items;
    items.push_back(make("debian-12.5.0-amd64-netinst.iso", "programs", Status::completed,
                         659'554'304, 659'554'304, downloads, 1));
    items.back().completed_at = 1'797'000'500.0;
    items.push_back(make("تقرير المشروع السنوي.pdf", "documents", Status::error, 4'718'592,
                         1'048'576, downloads, 2));
    items.back().error = "link:HTTP 403";
    items.push_back(make("dataset-2026.tar.gz", "archives", Status::error, 2'147'483'648,
                         209'715'200, downloads, 3));
    items.back().error = "integrity:SHA-256 does not match";
    // Half of the bytes are down, so the paused item shows partial progress.
    items.push_back(make("holiday-photos.zip", "archives", Status::paused, 734'003'200, 367'001'600,
                         downloads, 4));
    // The queued ones wait for their start time, a day from now, so a running engine leaves
    // them queued.
    const double tomorrow = static_cast<double>(std::time(nullptr)) + 86400.0;
    items.push_back(
        make("podcast-episode-42.mp3", "audio", Status::queued, 73'400'320, 0, downloads, 5));
    items.back().scheduled_at = tomorrow;
    items.push_back(
        make("wallpaper-4k.png", "images", Status::paused, 12'582'912, 6'291'456, downloads, 6));
    // Paused with a space error that has nothing after the colon.
    items.back().error = "space:";
    items.push_back(make("Conference keynote.mp4", "video", Status::queued, 0, 0, downloads, 7));
    items.back().kind = ItemKind::video;
    items.back().scheduled_at = tomorrow;
    // The video's size is left unknown, and its URL is replaced by a watch-page link.
    items.back().size.reset();
    items.back().url = "https://video.example.org/watch?v=keynote";
    return items;
}

void store_items(const std::filesystem::path& db_path, const std::filesystem::path& key_path,
                 const std::vector<Item>& items) {
    Database db(db_path);
    CookieSeal seal(key_path);
    for (const Item& item : items) {
        insert_download_row(db, seal, item);
    }
}

}  // namespace orvex::test
