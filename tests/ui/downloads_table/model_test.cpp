// The downloads table's model: texts, colours, tool tips, alignment and the item under the user
// role for each status, and the signals of a refresh.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include <QAbstractItemModelTester>
#include <QColor>
#include <QItemSelectionModel>
#include <QSignalSpy>

#include "core/i18n/i18n.hpp"
#include "qt_app.hpp"
#include "shown_text.hpp"
#include "ui/common/ltr.hpp"
#include "ui/common/status_colors.hpp"
#include "ui/downloads_table/columns.hpp"
#include "ui/downloads_table/model.hpp"

namespace orvex::ui {
namespace {

using namespace Qt::StringLiterals;

// A QString that holds only the left-to-right mark (U+200E). ltr() puts this mark in front of
// non-empty numeric texts.
const QString kLrmText = QString(QChar(LRM));

// Passes the length explicitly, so the view does not need a terminating null and can hold
// multi-byte UTF-8.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The link and file name are derived from the id, so rows can be told apart. Size, progress, speed
// and error are left at their defaults.
Item make_item(std::int64_t id, Status status) {
    Item item;
    item.id = id;
    item.status = status;
    item.url = "https://example.com/files/" + std::to_string(id);
    item.filename = "file-" + std::to_string(id) + ".bin";
    return item;
}

// Every test starts in English. TearDown leaves the language set to "ar", even for tests that
// switch to Arabic themselves.
class ModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::qt_app();
        i18n::set_lang("en");
    }
    void TearDown() override { i18n::set_lang("ar"); }
};

// The expected display texts of one row. An empty string means the cell shows nothing.
struct RowCase {
    const char* label;
    Item item;
    std::string size;
    int percent;
    std::string speed;
    std::string eta;
    std::string status;
    std::string colour;
};

// Works on a copy of the item and sets only the progress fields. By default speed is 0, the ETA is
// unknown and there is no error.
Item with(Item item, std::optional<std::int64_t> size, std::int64_t downloaded, double speed = 0,
          std::optional<double> eta = std::nullopt, std::string error = {}) {
    item.size = size;
    item.downloaded = downloaded;
    item.speed = speed;
    item.eta = eta;
    item.error = std::move(error);
    return item;
}

// m is the left-to-right mark, which only non-empty size, speed and ETA texts carry. Sizes use a
// base of 1024: 2048 B is "2.0 KB" and 1536 B/s is "1.5 KB/s", while 1000 B stays in bytes. An ETA
// of 65 s reads "01:05", and a download at speed 0 shows "--". A paused item whose error starts
// with "space:" reads "Paused: low space", while any other error code reads plain "Paused". A
// completed item of unknown size shows its downloaded bytes as the size. The error status hides
// leftover speed and ETA.
std::vector<RowCase> row_cases() {
    const std::string m = "\u200E";
    return {
        {"queued, size unknown", with(make_item(1, Status::queued), std::nullopt, 0), "?", 0, "",
         "", "Queued", "#7aa7ff"},
        {"queued, size known", with(make_item(2, Status::queued), 2048, 512), m + "2.0 KB", 25, "",
         "", "Queued", "#7aa7ff"},
        {"downloading", with(make_item(3, Status::downloading), 1048576, 262144, 1536, 65),
         m + "1.0 MB", 25, m + "1.5 KB/s", m + "01:05", "Downloading", "#F58A1F"},
        {"downloading at speed 0, no eta", with(make_item(4, Status::downloading), 1000, 10, 0),
         m + "1000 B", 1, "", m + "--", "Downloading", "#F58A1F"},
        {"paused for low space",
         with(make_item(5, Status::paused), 2048, 1024, 0, std::nullopt, "space:disk full"),
         m + "2.0 KB", 50, "", "", "Paused: low space", "#9aa3b2"},
        {"paused", with(make_item(6, Status::paused), 2048, 1024), m + "2.0 KB", 50, "", "",
         "Paused", "#9aa3b2"},
        {"paused with another error",
         with(make_item(7, Status::paused), 2048, 0, 0, std::nullopt, "link:403"), m + "2.0 KB", 0,
         "", "", "Paused", "#9aa3b2"},
        {"completed, size never known", with(make_item(8, Status::completed), std::nullopt, 1536),
         m + "1.5 KB", 100, "", "", "Completed", "#3ecf8e"},
        {"completed, size 0", with(make_item(9, Status::completed), 0, 0), m + "0 B", 100, "", "",
         "Completed", "#3ecf8e"},
        {"completed", with(make_item(10, Status::completed), 1073741824, 1073741824, 99, 3),
         m + "1.0 GB", 100, "", "", "Completed", "#3ecf8e"},
        {"error with leftover speed",
         with(make_item(11, Status::error), 4096, 1024, 500, 9, "network:timed out"), m + "4.0 KB",
         25, "", "", "Error", "#ff6b6b"},
    };
}

// Each case gets a fresh model. The progress cell must be an int so a delegate can draw it. Only
// the status column answers ForegroundRole; the other six return an invalid QVariant.
TEST_F(ModelTest, CellsOfEachStatus) {
    for (const RowCase& c : row_cases()) {
        SCOPED_TRACE(c.label);
        Model model;
        model.refresh({c.item});
        auto cell = [&](int column, int role = Qt::DisplayRole) {
            return model.data(model.index(0, column), role);
        };
        EXPECT_EQ(cell(col_name).toString(), qs(c.item.filename));
        EXPECT_EQ(cell(col_size).toString(), qs(c.size));
        EXPECT_EQ(cell(col_progress).typeId(), QMetaType::Int);
        EXPECT_EQ(cell(col_progress).toInt(), c.percent);
        EXPECT_EQ(cell(col_speed).toString(), qs(c.speed));
        EXPECT_EQ(cell(col_eta).toString(), qs(c.eta));
        EXPECT_EQ(cell(col_status).toString(), qs(c.status));
        EXPECT_EQ(Model::status_text(c.item), qs(c.status));
        EXPECT_EQ(cell(col_status, Qt::ForegroundRole).value<QColor>(), QColor(qs(c.colour)));
        for (int column = 0; column < 7; ++column) {
            if (column != col_status) {
                EXPECT_FALSE(cell(column, Qt::ForegroundRole).isValid()) << column;
            }
        }
    }
}

// The language is changed after refresh(), yet the Arabic text comes back. So the status text is
// translated when data() is asked, not stored at refresh time.
TEST_F(ModelTest, StatusTextsFollowTheLanguage) {
    Model model;
    model.refresh({with(make_item(1, Status::paused), 10, 1, 0, std::nullopt, "space:")});
    i18n::set_lang("ar");
    EXPECT_EQ(model.data(model.index(0, col_status)).toString(), qs(i18n::tr("paused_space")));
    EXPECT_EQ(model.data(model.index(0, col_status)).toString(),
              QString::fromUtf8("متوقف: مساحة قليلة"));
}

// The percentage is truncated, not rounded: 1 of 3 gives 33, 2 of 3 gives 66 and 999 of 1000 gives
// 99. Any download past the size caps at 100. A size of 0, an unknown size or a negative size
// gives 0. (2^40 − 1) of 2^40 must stay 99, so the division cannot round up at large byte counts.
TEST_F(ModelTest, PercentDropsTheFractionAndCountsBytesExactly) {
    struct Case {
        std::optional<std::int64_t> size;
        std::int64_t downloaded;
        int percent;
    };
    const Case cases[] = {
        {100, 1, 1},
        {100, 29, 29},
        {1000, 999, 99},
        {1000, 1000, 100},
        {1000, 5000, 100},
        {0, 500, 0},
        {std::nullopt, 500, 0},
        {-1, 5, 0},
        {3, 1, 33},
        {3, 2, 66},
        {1LL << 40, (1LL << 40) - 1, 99},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Model::percent(with(make_item(1, Status::downloading), c.size, c.downloaded)),
                  c.percent)
            << c.downloaded << " of " << c.size.value_or(-99);
    }
}

// tm_mon counts from 0, so 2 is March. tm_isdst = −1 lets mktime work out daylight saving time for
// that local date. At 09:05:59.9 the cell still shows 09:05, so seconds are cut off, not rounded
// to the nearest minute.
TEST_F(ModelTest, AddedIsTheLocalDateAndTimeToTheMinute) {
    std::tm local{};
    local.tm_year = 2025 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 3;
    local.tm_hour = 9;
    local.tm_min = 5;
    local.tm_sec = 59;
    local.tm_isdst = -1;
    Item item = make_item(1, Status::queued);
    item.added_at = static_cast<double>(std::mktime(&local)) + 0.9;
    Model model;
    model.refresh({item});
    EXPECT_EQ(model.data(model.index(0, col_added)).toString(), kLrmText + u"2025-03-03 09:05"_s);
}

// The tool tip shows the link, the sentence and the path as they are written, markup included:
// they come from servers and pages.
TEST_F(ModelTest, ToolTipListsLinkErrorSentenceAndPath) {
    // The tool tip has one line each for the link, the error sentence and the path, joined with
    // \n. An empty error or path drops its line. An unknown error code such as "nonesuch" gives
    // the generic sentence followed by the text after the colon. Comparing shown_text with the raw
    // strings requires the markup to come out as literal text, in all seven columns.
    struct Case {
        QString url;
        std::string error;
        std::string path;
        QStringList lines;
    };
    const QString url = QStringLiteral("https://example.com/files/1");
    const QString marked = QStringLiteral("http://x/<b>bold</b><img src=\"http://x/p.png\">");
    const QString marked_path = QStringLiteral("/home/u/<i>a</i>  &amp; b.bin");
    const QString sentence =
        QStringLiteral("Connection failed after several retries. Try resuming.");
    const Case cases[] = {
        {url,
         "network:timed out",
         "/home/u/Downloads/a.bin",
         {url, sentence, QStringLiteral("/home/u/Downloads/a.bin")}},
        {url, "network:timed out", "", {url, sentence}},
        {url, "", "/home/u/Downloads/a.bin", {url, QStringLiteral("/home/u/Downloads/a.bin")}},
        {url, "", "", {url}},
        {marked, "", marked_path.toStdString(), {marked, marked_path}},
        {marked,
         "nonesuch:<h1>Server</h1> said no",
         "",
         {marked, QStringLiteral("An error occurred: <h1>Server</h1> said no")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString() + " " + c.error);
        // Items with an error get the error status so that the sentence is shown. Items without
        // one are marked completed.
        Item item = make_item(1, c.error.empty() ? Status::completed : Status::error);
        item.url = c.url.toStdString();
        item.error = c.error;
        item.path = c.path;
        Model model;
        model.refresh({item});
        for (int column = 0; column < 7; ++column) {
            EXPECT_EQ(
                test::shown_text(model.data(model.index(0, column), Qt::ToolTipRole).toString()),
                c.lines.join(u'\n'))
                << column;
        }
    }
}

// Size, speed, ETA and Added are centred. The other columns return an invalid QVariant, so the
// view uses its own alignment.
TEST_F(ModelTest, NumbersAndDatesAreCentredOtherColumnsKeepTheDefault) {
    Model model;
    model.refresh({make_item(1, Status::downloading)});
    for (int column = 0; column < 7; ++column) {
        const QVariant alignment = model.data(model.index(0, column), Qt::TextAlignmentRole);
        const bool centred =
            column == col_size || column == col_speed || column == col_eta || column == col_added;
        if (centred) {
            EXPECT_EQ(alignment.toInt(), static_cast<int>(Qt::AlignCenter)) << column;
        } else {
            EXPECT_FALSE(alignment.isValid()) << column;
        }
    }
}

// Row 1 is checked so that the item returned belongs to the row asked for, not just the first one.
// Every column returns the whole Item, error and path included.
TEST_F(ModelTest, UserRoleCarriesTheItemInEveryColumn) {
    Item item = with(make_item(7, Status::error), 4096, 1024, 0, std::nullopt, "range:bad");
    item.path = "/tmp/x.bin";
    Model model;
    model.refresh({make_item(6, Status::queued), item});
    for (int column = 0; column < 7; ++column) {
        const QVariant value = model.data(model.index(1, column), Qt::UserRole);
        ASSERT_TRUE(value.canConvert<Item>()) << column;
        const Item read = value.value<Item>();
        EXPECT_EQ(read.id, 7);
        EXPECT_EQ(read.status, Status::error);
        EXPECT_EQ(read.error, "range:bad");
        EXPECT_EQ(read.path, "/tmp/x.bin");
        EXPECT_EQ(read.size, 4096);
    }
}

// The model has one row and seven columns, so row 1 and column 7 are already outside it. An
// invalid index or any role the model does not handle gives an invalid QVariant.
TEST_F(ModelTest, NoValueForInvalidIndexesOrOtherRoles) {
    Model model;
    model.refresh({make_item(1, Status::queued)});
    EXPECT_FALSE(model.data(QModelIndex()).isValid());
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::DecorationRole).isValid());
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::UserRole + 1).isValid());
    EXPECT_FALSE(model.index(1, 0).isValid());
    EXPECT_FALSE(model.index(0, 7).isValid());
}

// A flat table: asking for the children of a cell returns no rows.
TEST_F(ModelTest, ShapeHasSevenColumnsAndNoChildren) {
    Model model;
    model.refresh({make_item(1, Status::queued), make_item(2, Status::paused)});
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.columnCount(), 7);
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
}

// Only horizontal display headers exist, and section 7 and section −1 are out of range.
// retranslate() must emit a single headerDataChanged covering sections 0 to 6. After that, the
// text is read in the new language.
TEST_F(ModelTest, HeaderTextsInTheCurrentLanguage) {
    Model model;
    const QStringList english{u"Name"_s, u"Size"_s,   u"Progress"_s, u"Speed"_s,
                              u"ETA"_s,  u"Status"_s, u"Added"_s};
    for (int section = 0; section < 7; ++section) {
        EXPECT_EQ(model.headerData(section, Qt::Horizontal).toString(), english[section]);
        EXPECT_FALSE(model.headerData(section, Qt::Horizontal, Qt::ToolTipRole).isValid());
        EXPECT_FALSE(model.headerData(section, Qt::Vertical).isValid());
    }
    EXPECT_FALSE(model.headerData(7, Qt::Horizontal).isValid());
    EXPECT_FALSE(model.headerData(-1, Qt::Horizontal).isValid());

    QSignalSpy headers(&model, &QAbstractItemModel::headerDataChanged);
    i18n::set_lang("ar");
    model.retranslate();
    ASSERT_EQ(headers.count(), 1);
    EXPECT_EQ(headers[0][0].value<Qt::Orientation>(), Qt::Horizontal);
    EXPECT_EQ(headers[0][1].toInt(), 0);
    EXPECT_EQ(headers[0][2].toInt(), 6);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QString::fromUtf8("الاسم"));
}

// Each known status maps to a hex colour string. A value outside the enum, such as 9, has no
// colour.
TEST(StatusColor, TableAndOutsideStatus) {
    EXPECT_EQ(status_color(Status::downloading), "#F58A1F");
    EXPECT_EQ(status_color(Status::completed), "#3ecf8e");
    EXPECT_EQ(status_color(Status::error), "#ff6b6b");
    EXPECT_EQ(status_color(Status::paused), "#9aa3b2");
    EXPECT_EQ(status_color(Status::queued), "#7aa7ff");
    EXPECT_EQ(status_color(static_cast<Status>(9)), std::nullopt);
}

// For a status that status_color does not know, the status column falls back to the paused grey.
TEST_F(ModelTest, StatusOutsideTheTableIsGreyInTheStatusColumn) {
    Model model;
    model.refresh({make_item(1, static_cast<Status>(9))});
    EXPECT_EQ(model.data(model.index(0, col_status), Qt::ForegroundRole).value<QColor>(),
              QColor(QStringLiteral("#9aa3b2")));
}

// Empty text gets no mark, so empty cells stay truly empty and do not hold an invisible character.
TEST(Ltr, MarkOnlyInFrontOfNonEmptyText) {
    EXPECT_EQ(ltr(QString()), QString());
    EXPECT_EQ(ltr(QStringLiteral("5.0 MB")), kLrmText + QStringLiteral("5.0 MB"));
    EXPECT_EQ(ltr(QStringLiteral("5.0 MB")).front().unicode(), 0x200E);
}

// Records the signals of one refresh.
struct Signals {
    // Each spy counts only signals emitted after it is constructed. Building Signals after the
    // first refresh therefore records only the second one.
    explicit Signals(Model& model)
        : resets(&model, &QAbstractItemModel::modelReset),
          changes(&model, &QAbstractItemModel::dataChanged),
          inserts(&model, &QAbstractItemModel::rowsInserted),
          removals(&model, &QAbstractItemModel::rowsRemoved) {}
    QSignalSpy resets;
    QSignalSpy changes;
    QSignalSpy inserts;
    QSignalSpy removals;
};

// Every item is given the downloading status, so only the ids differ between the lists.
std::vector<Item> items_with_ids(std::initializer_list<std::int64_t> ids) {
    std::vector<Item> items;
    for (std::int64_t id : ids) {
        items.push_back(make_item(id, Status::downloading));
    }
    return items;
}

// Any change to the list of ids, whether added, removed, reordered or emptied, or a forced
// refresh, must give exactly one modelReset and no dataChanged. A forced refresh does this even
// when both lists are empty. The tester runs in Fatal mode, so it aborts the test if the model
// breaks Qt's model rules during either refresh.
TEST_F(ModelTest, RefreshResetsWhenTheIdsOrTheirOrderChange) {
    struct Case {
        const char* label;
        std::initializer_list<std::int64_t> before;
        std::initializer_list<std::int64_t> after;
        bool force;
    };
    const Case cases[] = {
        {"first rows", {}, {1, 2}, false},         {"row added", {1, 2}, {1, 2, 3}, false},
        {"row removed", {1, 2, 3}, {1, 3}, false}, {"order changed", {1, 2}, {2, 1}, false},
        {"all removed", {1, 2}, {}, false},        {"forced", {1, 2}, {1, 2}, true},
        {"forced, empty", {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Model model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.refresh(items_with_ids(c.before));
        Signals seen(model);
        EXPECT_EQ(model.refresh(items_with_ids(c.after), c.force), Model::Refresh::reset);
        EXPECT_EQ(seen.resets.count(), 1);
        EXPECT_EQ(seen.changes.count(), 0);
        EXPECT_EQ(model.rowCount(), static_cast<int>(c.after.size()));
    }
}

// With the same ids in the same order, refresh() returns updated and emits one dataChanged from
// (0,0) to (2,6) instead of a reset. The selection and current index therefore survive. The
// changed middle row now reads 420 of 1000 = 42 %.
TEST_F(ModelTest, RefreshWithTheSameIdsSignalsOneChangeOverTheTable) {
    Model model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    std::vector<Item> items = items_with_ids({4, 2, 9});
    model.refresh(items);
    QItemSelectionModel selection(&model);
    selection.select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection.setCurrentIndex(model.index(2, 3), QItemSelectionModel::NoUpdate);

    items[1].size = 1000;
    items[1].downloaded = 420;
    Signals seen(model);
    EXPECT_EQ(model.refresh(items), Model::Refresh::updated);
    EXPECT_EQ(seen.resets.count(), 0);
    EXPECT_EQ(seen.inserts.count(), 0);
    EXPECT_EQ(seen.removals.count(), 0);
    ASSERT_EQ(seen.changes.count(), 1);
    EXPECT_EQ(seen.changes[0][0].value<QModelIndex>(), model.index(0, 0));
    EXPECT_EQ(seen.changes[0][1].value<QModelIndex>(), model.index(2, 6));
    EXPECT_EQ(model.data(model.index(1, col_progress)).toInt(), 42);
    EXPECT_TRUE(selection.isRowSelected(1));
    EXPECT_EQ(selection.selectedRows().size(), 1);
    EXPECT_EQ(selection.currentIndex(), model.index(2, 3));
}

// Refreshing an empty table with an empty list is an update with no signals at all. A forced
// refresh of an empty table, in contrast, resets.
TEST_F(ModelTest, RefreshOfAnEmptyTableSignalsNothing) {
    Model model;
    Signals seen(model);
    EXPECT_EQ(model.refresh({}), Model::Refresh::updated);
    EXPECT_EQ(seen.resets.count(), 0);
    EXPECT_EQ(seen.changes.count(), 0);
}

}  // namespace
}  // namespace orvex::ui
