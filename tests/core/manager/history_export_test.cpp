#include "core/manager/history_export.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "fake_system_clock.hpp"
#include "temp_dir.hpp"

namespace orvex {
namespace {

std::vector<Item> sample_items() {
    Item a;
    a.id = 1;
    a.filename = "a,b.zip";
    a.url = "http://x/\"q\"";
    a.status = Status::completed;
    a.size = 100;
    a.dest_dir = "/d";
    a.category = "archives";
    a.added_at = 1'700'000'000.0;      // 2023-11-14 22:13:20 UTC
    a.completed_at = 1'700'000'010.5;  // 22:13:30
    Item b;
    b.id = 2;
    b.filename = "ملف été.pdf";
    b.url = "http://y/";
    b.status = Status::queued;
    b.dest_dir = "/d";
    b.category = "documents";
    b.added_at = 1'700'000'000.0;
    b.completed_at = 0.0;  // 0 counts as never completed
    return {a, b};
}

TEST(HistoryExport, CsvIsByteExact) {
    test::FakeSystemClock clock;
    const std::string expected =
        "\xEF\xBB\xBF"
        "id,name,url,status,size,folder,category,added,completed\r\n"
        "1,\"a,b.zip\",\"http://x/\"\"q\"\"\",completed,100,/d,archives,"
        "2023-11-14 22:13:20,2023-11-14 22:13:30\r\n"
        "2,ملف été.pdf,http://y/,queued,0,/d,documents,2023-11-14 22:13:20,\r\n";
    EXPECT_EQ(history_text(sample_items(), "csv", clock), expected);
    // Any other format name writes CSV as well.
    EXPECT_EQ(history_text(sample_items(), "xlsx", clock), expected);
}

TEST(HistoryExport, CsvQuotesLineBreaks) {
    test::FakeSystemClock clock;
    std::vector<Item> items = sample_items();
    items.resize(1);
    items[0].filename = "two\r\nlines";
    items[0].url = "plain";
    const std::string text = history_text(items, "csv", clock);
    EXPECT_NE(text.find(",\"two\r\nlines\",plain,"), std::string::npos) << text;
}

TEST(HistoryExport, JsonIsByteExact) {
    test::FakeSystemClock clock;
    const std::string expected = R"([
  {
    "id": 1,
    "name": "a,b.zip",
    "url": "http://x/\"q\"",
    "status": "completed",
    "size": 100,
    "folder": "/d",
    "category": "archives",
    "added": "2023-11-14 22:13:20",
    "completed": "2023-11-14 22:13:30"
  },
  {
    "id": 2,
    "name": "ملف été.pdf",
    "url": "http://y/",
    "status": "queued",
    "size": 0,
    "folder": "/d",
    "category": "documents",
    "added": "2023-11-14 22:13:20",
    "completed": ""
  }
])";
    EXPECT_EQ(history_text(sample_items(), "json", clock), expected);
}

TEST(HistoryExport, EmptyListGivesHeaderOrEmptyArray) {
    test::FakeSystemClock clock;
    EXPECT_EQ(history_text({}, "csv", clock), "\xEF\xBB\xBFid\r\n");
    EXPECT_EQ(history_text({}, "json", clock), "[]");
}

TEST(HistoryExport, WritesTheFileAndCountsRows) {
    test::FakeSystemClock clock;
    const test::TempDir dir;
    const auto path = dir / "out.csv";
    {
        std::ofstream old(path);
        old << "previous content that is longer than the export itself, by quite a lot........"
               "..................................................................................."
               "."
               "..................................................................................."
               "."
               ".................................................................................."
               ".";
    }
    EXPECT_EQ(write_history(path, sample_items(), "csv", clock), 2);
    std::ifstream in(path, std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), history_text(sample_items(), "csv", clock));
    EXPECT_THROW(write_history(dir / "missing" / "x.csv", sample_items(), "csv", clock),
                 std::system_error);
}

}  // namespace
}  // namespace orvex
