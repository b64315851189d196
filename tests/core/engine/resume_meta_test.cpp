#include <gtest/gtest.h>

#include <filesystem>

#include "core/engine/meta_saver.hpp"
#include "core/engine/resume_meta.hpp"
#include "fake_monotonic_clock.hpp"
#include "temp_dir.hpp"

namespace orvex {
namespace {

using test::TempDir;
using namespace std::chrono_literals;

ResumeState sample_state() {
    ResumeState s;
    s.url = "http://127.0.0.1/a.bin";
    s.final_url = "http://127.0.0.1/files/a.bin";
    s.size = 1000;
    s.etag = "\"caf\xc3\xa9\"";  // non-ASCII travels as an escape
    s.chunks = {Chunk{0, 499, 120}, Chunk{500, 999, 1000}};
    return s;
}

TEST(ResumeMeta, TextHasFixedKeysOrderAndSeparators) {
    EXPECT_EQ(meta_text(sample_state()),
              R"({"url": "http://127.0.0.1/a.bin", "final_url": "http://127.0.0.1/files/a.bin", )"
              R"("size": 1000, "ranges": true, "etag": "\"caf\u00e9\"", "last_modified": null, )"
              R"("chunks": [[0, 499, 120], [500, 999, 1000]]})");
}

TEST(ResumeMeta, RoundTripsThroughTheFile) {
    TempDir dir;
    const std::string meta = dir.file("a.bin.orvexmeta");
    const std::string part = dir.file("a.bin.orvexpart");
    test::write_text(part, std::string(1000, 'x'));
    ResumeState s = sample_state();
    s.last_modified = "Wed, 21 Oct 2015 07:28:00 GMT";
    write_meta_file(meta, s);
    EXPECT_FALSE(std::filesystem::exists(meta + ".tmp"));
    const auto loaded = read_meta_file(meta, s.url, part);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->url, s.url);
    EXPECT_EQ(loaded->final_url, s.final_url);
    EXPECT_EQ(loaded->size, 1000);
    EXPECT_EQ(loaded->etag, s.etag);
    EXPECT_EQ(loaded->last_modified, s.last_modified);
    EXPECT_EQ(loaded->chunks, s.chunks);
}

TEST(ResumeMeta, MissingFinalUrlAndNullValidatorsReadAsDefaults) {
    TempDir dir;
    const std::string meta = dir.file("m");
    const std::string part = dir.file("p");
    test::write_text(part, std::string(10, 'x'));
    test::write_text(meta, R"({"url": "u", "size": 10, "ranges": true, "etag": null,)"
                           R"( "chunks": [[0, 9, 4]]})");
    const auto loaded = read_meta_file(meta, "u", part);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->final_url, "u");
    EXPECT_FALSE(loaded->etag);
    EXPECT_FALSE(loaded->last_modified);
    EXPECT_EQ(loaded->chunks, (std::vector<Chunk>{Chunk{0, 9, 4}}));
}

struct InvalidCase {
    const char* name;
    std::string text;          // empty: no metadata file at all
    std::int64_t part_length;  // -1: no part file
};

class InvalidMeta : public testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidMeta, IsRejected) {
    const InvalidCase& c = GetParam();
    TempDir dir;
    const std::string meta = dir.file("m");
    const std::string part = dir.file("p");
    if (!c.text.empty()) {
        test::write_text(meta, c.text);
    }
    if (c.part_length >= 0) {
        test::write_text(part, std::string(static_cast<std::size_t>(c.part_length), 'x'));
    }
    EXPECT_FALSE(read_meta_file(meta, "u", part)) << c.name;
}

const std::string kGood = R"({"url": "u", "size": 10, "ranges": true, "chunks": [[0, 9, 0]]})";

INSTANTIATE_TEST_SUITE_P(
    EveryRule, InvalidMeta,
    testing::Values(
        InvalidCase{"no file", "", 10}, InvalidCase{"not json", "{\"url\": ", 10},
        InvalidCase{"not an object", "[1, 2]", 10},
        InvalidCase{"other url", R"({"url": "v", "size": 10, "ranges": true, "chunks": []})", 10},
        InvalidCase{"url missing", R"({"size": 10, "ranges": true, "chunks": []})", 10},
        InvalidCase{"no part file", kGood, -1},
        InvalidCase{"size missing", R"({"url": "u", "ranges": true, "chunks": []})", 10},
        InvalidCase{"size zero", R"({"url": "u", "size": 0, "ranges": true, "chunks": []})", 0},
        InvalidCase{"size not a number",
                    R"({"url": "u", "size": "10", "ranges": true, "chunks": []})", 10},
        InvalidCase{"ranges false", R"({"url": "u", "size": 10, "ranges": false, "chunks": []})",
                    10},
        InvalidCase{"ranges missing", R"({"url": "u", "size": 10, "chunks": []})", 10},
        InvalidCase{"part shorter", kGood, 9}, InvalidCase{"part longer", kGood, 11},
        InvalidCase{"chunks missing", R"({"url": "u", "size": 10, "ranges": true})", 10},
        InvalidCase{"chunk of two",
                    R"({"url": "u", "size": 10, "ranges": true, "chunks": [[0, 9]]})", 10},
        InvalidCase{"chunk of four",
                    R"({"url": "u", "size": 10, "ranges": true, "chunks": [[0, 9, 0, 0]]})", 10},
        InvalidCase{"chunk not numbers",
                    R"({"url": "u", "size": 10, "ranges": true, "chunks": [["0", 9, 0]]})", 10},
        InvalidCase{"etag not text",
                    R"({"url": "u", "size": 10, "ranges": true, "etag": 5, "chunks": [[0, 9, 0]]})",
                    10},
        InvalidCase{"etag bytes out of range",
                    R"({"url": "u", "size": 10, "ranges": true, )"
                    R"("etag": [34, 256], "chunks": [[0, 9, 0]]})",
                    10},
        // The pieces must cover the file end to end, each position within its piece.
        InvalidCase{"no pieces", R"({"url": "u", "size": 10, "ranges": true, "chunks": []})", 10},
        InvalidCase{"gap between pieces",
                    R"({"url": "u", "size": 10, "ranges": true, "chunks": [[0, 4, 5], [6, 9, 6]]})",
                    10},
        InvalidCase{"pieces overlap",
                    R"({"url": "u", "size": 10, "ranges": true, "chunks": [[0, 5, 6], [5, 9, 5]]})",
                    10},
        InvalidCase{"first piece after byte 0",
                    R"({"url": "u", "size": 10, "ranges": true, "chunks": [[1, 9, 1]]})", 10},
        InvalidCase{"pieces end early",
                    R"({"url": "u", "size": 10, "ranges": true, "chunks": [[0, 8, 9]]})", 10},
        InvalidCase{"pieces run past the end",
                    R"({"url": "u", "size": 10, "ranges": true, "chunks": [[0, 10, 0]]})", 10},
        InvalidCase{"piece ends before it starts",
                    R"({"url": "u", "size": 10, "ranges": true, )"
                    R"("chunks": [[0, 4, 5], [5, 3, 5], [4, 9, 4]]})",
                    10},
        InvalidCase{"position before its piece",
                    R"({"url": "u", "size": 10, "ranges": true, "chunks": [[0, 4, 5], [5, 9, 4]]})",
                    10},
        InvalidCase{"position past its piece",
                    R"({"url": "u", "size": 10, "ranges": true, "chunks": [[0, 9, 11]]})", 10}));

TEST(ResumeMeta, BytesThatAreNoUtf8ComeBackExactly) {
    TempDir dir;
    const std::string meta = dir.file("m");
    const std::string part = dir.file("p");
    test::write_text(part, std::string(1000, 'x'));
    ResumeState s = sample_state();
    s.url = "http://127.0.0.1/caf\xe9.bin";  // a Latin-1 byte, as some pages link
    s.etag = "\"\x80\xff\"";                 // HTTP allows any byte from 0x80 in a validator
    write_meta_file(meta, s);
    const std::string text = test::read_text(meta);
    EXPECT_NE(text.find(R"("etag": [34, 128, 255, 34])"), std::string::npos) << text;
    const auto loaded = read_meta_file(meta, s.url, part);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->etag, s.etag);
    EXPECT_EQ(loaded->final_url, s.final_url);
    EXPECT_FALSE(read_meta_file(meta, "http://127.0.0.1/caf\xc3\xa9.bin", part));
}

TEST(ResumeMeta, SymbolicLinkIsNeverFollowed) {
    TempDir dir;
    const std::string part = dir.file("p");
    const std::string victim = dir.file("victim");
    test::write_text(part, std::string(1000, 'x'));
    write_meta_file(victim, sample_state());
    const std::string victim_text = test::read_text(victim);
    std::filesystem::create_symlink(victim, dir.file("m"));
    EXPECT_FALSE(read_meta_file(dir.file("m"), sample_state().url, part));
    // A link planted at the temporary copy is replaced by a new file of the save's own: its
    // target is left alone.
    std::filesystem::create_symlink(victim, dir.file("n.tmp"));
    write_meta_file(dir.file("n"), sample_state());
    EXPECT_EQ(test::read_text(victim), victim_text);
    EXPECT_TRUE(read_meta_file(dir.file("n"), sample_state().url, part));
    EXPECT_FALSE(std::filesystem::is_symlink(dir.file("n")));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.file("n.tmp"))));
}

TEST(MetaSaver, AnOlderStateNeverReplacesANewerOne) {
    TempDir dir;
    const std::string meta = dir.file("m");
    const std::string part = dir.file("p");
    test::write_text(part, std::string(1000, 'x'));
    MetaSaver saver(meta, part);
    ResumeState older = sample_state();
    ResumeState newer = sample_state();
    newer.chunks[0].pos = 400;
    const std::uint64_t first = saver.next_ticket();
    const std::uint64_t second = saver.next_ticket();
    saver.save(newer, second);
    saver.save(older, first);  // a background save that ran late
    EXPECT_EQ(read_meta_file(meta, newer.url, part)->chunks, newer.chunks);
    EXPECT_FALSE(std::filesystem::exists(meta + ".tmp"));

    // A discarded file is not brought back by a save captured before; a later one writes.
    const std::uint64_t before_discard = saver.next_ticket();
    saver.discard();
    saver.save(newer, before_discard);
    EXPECT_FALSE(std::filesystem::exists(meta));
    saver.save(older, saver.next_ticket());
    EXPECT_EQ(read_meta_file(meta, older.url, part)->chunks, older.chunks);

    // Dropped saves leave the file as it is.
    const std::uint64_t pending = saver.next_ticket();
    saver.drop_pending();
    saver.save(newer, pending);
    EXPECT_EQ(read_meta_file(meta, older.url, part)->chunks, older.chunks);
}

TEST(MetaSaver, SaveFailsWithoutThePartFile) {
    TempDir dir;
    MetaSaver saver(dir.file("m"), dir.file("missing-part"));
    EXPECT_THROW(saver.save(sample_state(), saver.next_ticket()), std::system_error);
    EXPECT_FALSE(std::filesystem::exists(dir.file("m")));
}

TEST(ResumeMeta, WriteFailureThrowsAndLeavesNoFile) {
    TempDir dir;
    const std::string meta = dir.file("missing-folder/m");
    EXPECT_THROW(write_meta_file(meta, sample_state()), std::system_error);
    EXPECT_FALSE(std::filesystem::exists(meta));
}

TEST(MetaThrottle, AtMostOnceASecondUnlessForced) {
    test::FakeMonotonicClock clock;
    MetaThrottle throttle(clock.fn());
    EXPECT_TRUE(throttle.due(false));
    clock.advance(0.6s);
    EXPECT_FALSE(throttle.due(false));
    EXPECT_TRUE(throttle.due(true));  // forced, and the throttle restarts from here
    clock.advance(0.6s);
    EXPECT_FALSE(throttle.due(false));
    clock.advance(0.4s);
    EXPECT_TRUE(throttle.due(false));
}

}  // namespace
}  // namespace orvex
