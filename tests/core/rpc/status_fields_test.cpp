// A download's fields as clients read them: decimal strings, mapped statuses, the piece bits,
// handles, and the notification each change sends.
#include <gtest/gtest.h>

#include "core/rpc/download_events.hpp"
#include "core/rpc/gid.hpp"
#include "core/rpc/rpc_fault.hpp"
#include "core/rpc/status_fields.hpp"

namespace orvex::rpc {
namespace {

// Every length below is a multiple of the piece length, so a total of 3 * kMiB gives three slices,
// and one byte more opens a short extra slice.
constexpr std::int64_t kMiB = kPieceLength;

// Builds a piece that covers start to end inclusive. pos is where writing continues, so an active
// piece counts as written only from start to pos - 1. Done pieces count whole even with pos 0.
PieceView piece(std::int64_t start, std::int64_t end, std::int64_t pos, PieceState state) {
    PieceView view;
    view.start = start;
    view.end = end;
    view.pos = pos;
    view.state = state;
    return view;
}

TEST(StatusFieldsTest, BitfieldMarksSlicesWhollyDone) {
    struct Case {
        const char* name;
        std::int64_t total;
        bool complete;
        std::vector<PieceView> pieces;
        std::string bits;
    };
    // The bits come as hex, one bit per slice from the high bit down, padded to whole bytes. A
    // total of 10 * kMiB + 1 makes 11 slices, so complete sets 11 bits: 1111 1111 1110 0000, which
    // is ffe0. In the gap case, bytes kMiB / 2 + 3 to kMiB / 2 + 9 are never written, so slice 0
    // stays unset.
    const std::vector<Case> cases = {
        {"nothing known", 3 * kMiB, false, {}, "00"},
        {"complete", 10 * kMiB + 1, true, {}, "ffe0"},
        {"first slice done by one piece",
         3 * kMiB,
         false,
         {piece(0, 3 * kMiB - 1, kMiB, PieceState::active)},
         "80"},
        {"a slice covered by two pieces that meet",
         2 * kMiB,
         false,
         {piece(0, kMiB / 2 - 1, 0, PieceState::done),
          piece(kMiB / 2, 2 * kMiB - 1, kMiB + 5, PieceState::active)},
         "80"},
        {"a gap leaves the slice unset",
         2 * kMiB,
         false,
         {piece(0, kMiB / 2 - 1, 0, PieceState::done),
          piece(kMiB / 2, 2 * kMiB - 1, kMiB / 2 + 3, PieceState::active),
          piece(kMiB / 2 + 10, kMiB - 1, kMiB, PieceState::active)},
         "00"},
        {"the short last slice",
         2 * kMiB + 100,
         false,
         {piece(2 * kMiB, 2 * kMiB + 99, 0, PieceState::done)},
         "20"},
        {"pieces given out of order",
         9 * kMiB,
         false,
         {piece(8 * kMiB, 9 * kMiB - 1, 0, PieceState::done),
          piece(0, kMiB - 1, 0, PieceState::done)},
         "8080"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bitfield(c.total, c.complete, c.pieces), c.bits);
    }
}

TEST(StatusFieldsTest, FieldsAreDecimalStringsWithMappedStatuses) {
    Item item;
    item.id = 4;
    item.url = "http://h/a.bin";
    item.filename = "a.bin";
    item.dest_dir = "/d";
    item.path = "/d/a.bin";
    item.size = 3 * kMiB;
    item.downloaded = 5;
    item.status = Status::downloading;
    item.speed = 1234.7;
    item.active_conn = 3;

    nlohmann::json fields = status_fields(item, {});
    EXPECT_EQ(fields["gid"], gid_for(item));
    EXPECT_EQ(fields["status"], "active");
    EXPECT_EQ(fields["totalLength"], std::to_string(3 * kMiB));
    EXPECT_EQ(fields["completedLength"], "5");
    // The speed 1234.7 comes out as 1234: the fraction is dropped, not rounded.
    EXPECT_EQ(fields["downloadSpeed"], "1234");
    EXPECT_EQ(fields["connections"], "3");
    // Three slices of kPieceLength make numPieces 3.
    EXPECT_EQ(fields["numPieces"], "3");
    EXPECT_EQ(fields["pieceLength"], std::to_string(kMiB));
    EXPECT_EQ(fields["files"][0]["path"], "/d/a.bin");
    EXPECT_EQ(fields["files"][0]["uris"][0]["uri"], "http://h/a.bin");
    // Only files stays a JSON structure; every other field reaches clients as a string.
    for (const auto& [key, value] : fields.items()) {
        if (key != "files") {
            EXPECT_TRUE(value.is_string()) << key;
        }
    }

    const std::pair<Status, const char*> statuses[] = {{Status::queued, "waiting"},
                                                       {Status::paused, "paused"},
                                                       {Status::completed, "complete"},
                                                       {Status::error, "error"}};
    // Each of these statuses reports speed 0, though item.speed still holds 1234.7.
    for (const auto& [status, text] : statuses) {
        item.status = status;
        EXPECT_EQ(status_fields(item, {})["status"], text);
        EXPECT_EQ(status_fields(item, {})["downloadSpeed"], "0");
    }
    item.status = Status::error;
    item.error = "link:HTTP 404";
    // errorCode is worked out from the error text, and errorMessage carries that text unchanged.
    EXPECT_EQ(status_fields(item, {})["errorCode"], "3");
    EXPECT_EQ(status_fields(item, {})["errorMessage"], "link:HTTP 404");
    // removed_fields reports removed whatever status the item holds, here error.
    EXPECT_EQ(removed_fields(item)["status"], "removed");

    // Unknown keys such as nope are skipped rather than faulted, and only the listed keys are
    // kept.
    EXPECT_EQ(
        select_keys(status_fields(item, {}), nlohmann::json::array({"gid", "status", "nope"})),
        (nlohmann::json{{"gid", gid_for(item)}, {"status", "error"}}));
    // A key list that is not an array is rejected with an RpcFault.
    EXPECT_THROW(select_keys(fields, "gid"), RpcFault);
}

TEST(StatusFieldsTest, GidsAreSixteenHexDigitsFixedByIdAndAddTime) {
    // The gid depends on both the id and the add time: the same pair yields the same gid, and a
    // change to either yields another.
    const std::string gid = gid_for(7, 1'700'000'000.25);
    EXPECT_TRUE(is_gid(gid));
    EXPECT_EQ(gid, gid_for(7, 1'700'000'000.25));
    EXPECT_NE(gid, gid_for(8, 1'700'000'000.25));
    EXPECT_NE(gid, gid_for(7, 1'700'000'000.5));  // the same id given to a later item
    // Rejected here: empty, too short, a non-hex g, and seventeen digits.
    for (const char* bad : {"", "123", "0123456789abcdeg", "0123456789abcdef0"}) {
        EXPECT_FALSE(is_gid(bad)) << bad;
    }
}

TEST(StatusFieldsTest, NotificationsFollowStatusChanges) {
    Item item;
    struct Case {
        ListenerEvent event;
        std::optional<Status> before;
        Status now;
        std::optional<std::string> sent;
    };
    // Added events send nothing here. A changed event notifies only on entering downloading,
    // paused or error, so staying in downloading or dropping back to queued is silent. Removed
    // sends onDownloadStop even when the status did not move.
    const std::vector<Case> cases = {
        {ListenerEvent::added, std::nullopt, Status::queued, std::nullopt},
        {ListenerEvent::added, std::nullopt, Status::paused, std::nullopt},
        {ListenerEvent::changed, Status::queued, Status::downloading, "aria2.onDownloadStart"},
        {ListenerEvent::changed, Status::downloading, Status::downloading, std::nullopt},
        {ListenerEvent::changed, Status::downloading, Status::paused, "aria2.onDownloadPause"},
        {ListenerEvent::completed, Status::downloading, Status::completed,
         "aria2.onDownloadComplete"},
        {ListenerEvent::error, Status::downloading, Status::error, "aria2.onDownloadError"},
        {ListenerEvent::changed, Status::downloading, Status::error, "aria2.onDownloadError"},
        {ListenerEvent::changed, Status::downloading, Status::queued, std::nullopt},
        {ListenerEvent::removed, Status::paused, Status::paused, "aria2.onDownloadStop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(event_name(c.event)) + " to " + std::string(status_name(c.now)));
        item.status = c.now;
        EXPECT_EQ(notification_for(c.event, c.before, item), c.sent);
    }
}

}  // namespace
}  // namespace orvex::rpc
