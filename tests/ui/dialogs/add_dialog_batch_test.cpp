// Batches of links in the Add dialog: patterns with their preview, links imported from a file,
// and the one message about duplicates.
#include <gtest/gtest.h>

#include <fstream>

#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "dialog_env.hpp"
#include "ui/dialogs/add_dialog.hpp"

namespace orvex::ui {
namespace {

class AddDialogBatchTest : public testing::ManagerFixture {
  protected:
    AddDialogBatchTest() { QApplication::clipboard()->clear(); }

    std::unique_ptr<AddDialog> open() {
        return std::make_unique<AddDialog>(*manager, nullptr, QString(),
                                           std::map<std::string, std::string>(), QString(),
                                           boxes.prompts());
    }
    static void set_links(AddDialog& d, const QString& text) {
        d.controls().urls->setPlainText(text);
    }
    std::vector<std::string> urls() const {
        std::vector<std::string> out;
        for (const Item& item : items()) {
            out.push_back(item.url);
        }
        return out;
    }
    QString write_file(const std::string& name, const std::string& text) const {
        const auto path = sandbox.root() / name;
        std::ofstream(path, std::ios::binary) << text;
        return QString::fromStdString(path.string());
    }
};

TEST_F(AddDialogBatchTest, APatternShowsItsCountFirstAndLastLinkOrWhatIsWrong) {
    const struct {
        QString box;
        QString preview;  // empty: no preview shown
    } cases[] = {
        {QStringLiteral("https://example.org/part[001-120].rar"),
         QStringLiteral("120 links:\nhttps://example.org/part001.rar\n…\n"
                        "https://example.org/part120.rar")},
        {QStringLiteral("https://h/img[a-c].png\nhttps://h/x.zip"),
         QStringLiteral("4 links:\nhttps://h/imga.png\n…\nhttps://h/x.zip")},
        {QStringLiteral("https://h/only[7-7].bin"),
         QStringLiteral("1 links:\nhttps://h/only7.bin")},
        {QStringLiteral("https://h/a.zip\nhttps://h/b.zip"), QString()},
        {QStringLiteral("https://h/f[9-1].bin"),
         QStringLiteral("This range runs backwards: [9-1]")},
        {QStringLiteral("https://h/ok.zip\nhttps://h/f[1-f].bin"),
         QStringLiteral("This range mixes digits, small letters and capitals: [1-f]")},
        {QStringLiteral("https://h/f[1-5.bin"),
         QStringLiteral("This bracket is not closed: [1-5.bin")},
        {QStringLiteral("https://h/f[].bin"), QStringLiteral("This bracket is empty: []")},
        {QStringLiteral("https://h/f[1-10001]"),
         QStringLiteral("These links would make 10001 downloads; at most 10000 can be added at "
                        "once.")},
        // Each line within the cap, together over it.
        {QStringLiteral("https://h/a[1-6000]\nhttps://h/b[1-6000]"),
         QStringLiteral("These links would make 12000 downloads; at most 10000 can be added at "
                        "once.")},
    };
    auto d = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box.toStdString());
        set_links(*d, c.box);
        EXPECT_EQ(d->controls().batch_preview->isVisibleTo(d.get()), !c.preview.isEmpty());
        if (!c.preview.isEmpty()) {
            EXPECT_EQ(d->controls().batch_preview->text(), c.preview);
        }
    }
}

TEST_F(AddDialogBatchTest, OkAddsEveryLinkOfAPatternWithTheSameOptions) {
    auto d = open();
    set_links(*d, QStringLiteral("https://h/s[1-2]/e[08-10].mkv\n"));
    d->controls().only_queue->setChecked(true);
    d->accept_add();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(urls(), (std::vector<std::string>{"https://h/s1/e08.mkv", "https://h/s1/e09.mkv",
                                                "https://h/s1/e10.mkv", "https://h/s2/e08.mkv",
                                                "https://h/s2/e09.mkv", "https://h/s2/e10.mkv"}));
    for (const Item& item : items()) {
        EXPECT_EQ(item.status, Status::paused) << item.url;
        EXPECT_EQ(item.dest_dir, downloads().string()) << item.url;
    }
    // One folder for all: the second season's names take the numbered variants.
    EXPECT_EQ(items()[1].filename, "e09.mkv");
    EXPECT_EQ(items()[4].filename, "e09 (1).mkv");
}

TEST_F(AddDialogBatchTest, ABadPatternAtOkKeepsTheDialogOpenAndAddsNothing) {
    for (const QString& box : {QStringLiteral("https://h/ok.zip\nhttps://h/f[9-1].bin"),
                               QStringLiteral("https://h/[1-100]/[0-100]")}) {
        boxes.shown.clear();
        auto d = open();
        set_links(*d, box);
        d->accept_add();
        EXPECT_NE(d->result(), QDialog::Accepted);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].kind, "warning");
        EXPECT_EQ(boxes.shown[0].text, d->controls().batch_preview->text());
    }
    EXPECT_TRUE(items().empty());
}

TEST_F(AddDialogBatchTest, ImportAppendsTheLinksOfATextFile) {
    const QString file =
        write_file("links.txt",
                   "Mirror list\r\nhttps://h/one.iso\n\nsee (https://h/two.iso).\nftp://h/no.iso\n"
                   "https://h/one.iso\nhttps://h/part[1-3].rar\n");
    auto d = open();
    set_links(*d, QStringLiteral("https://h/typed.zip"));
    d->import_links(file);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(d->controls().urls->toPlainText(),
              QStringLiteral("https://h/typed.zip\nhttps://h/one.iso\nhttps://h/two.iso\n"
                             "https://h/part[1-3].rar"));
    EXPECT_EQ(d->controls().batch_preview->text(),
              QStringLiteral("6 links:\nhttps://h/typed.zip\n…\nhttps://h/part3.rar"));
    d->accept_add();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(items().size(), 6u);
}

TEST_F(AddDialogBatchTest, AnImportWithoutLinksSaysWhy) {
    const struct {
        QString path;
        QString text;
    } cases[] = {
        {write_file("empty.txt", "no links here, only ftp://h/x\n"),
         QStringLiteral("No links were found in this file:")},
        {QString::fromStdString((sandbox.root() / "missing.txt").string()),
         QStringLiteral("This file could not be read:")},
    };
    for (const auto& c : cases) {
        boxes.shown.clear();
        auto d = open();
        set_links(*d, QStringLiteral("https://h/kept.zip"));
        d->import_links(c.path);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].kind, "warning");
        EXPECT_EQ(boxes.shown[0].text, c.text + QLatin1Char('\n') + c.path);
        EXPECT_EQ(d->controls().urls->toPlainText(), QStringLiteral("https://h/kept.zip"));
    }
}

// Links already in the list and links given twice make one message, whatever their number.
TEST_F(AddDialogBatchTest, DuplicatesAreReportedOnceInOneMessage) {
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        for (const Item& item : items()) {
            manager->remove(item.id);
        }
        manager->add("https://h/f1.bin", {});
        manager->add("https://h/f2.bin", {});
        boxes.shown.clear();
        boxes.answers = {yes};
        auto d = open();
        set_links(*d, QStringLiteral("https://h/f[1-4].bin\nhttps://h/f3.bin\nhttps://h/f4.bin"));
        d->accept_add();
        EXPECT_EQ(d->result(), QDialog::Accepted);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].kind, "question");
        EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Duplicate download"));
        EXPECT_EQ(boxes.shown[0].text,
                  QStringLiteral("Links already in the list: 2. Add them again?\n"
                                 "https://h/f1.bin\nhttps://h/f2.bin\n"
                                 "Links given more than once: 2; each is added once."));
        const std::vector<std::string> expected =
            yes ? std::vector<std::string>{"https://h/f1.bin", "https://h/f2.bin",
                                           "https://h/f1.bin", "https://h/f2.bin",
                                           "https://h/f3.bin", "https://h/f4.bin"}
                : std::vector<std::string>{"https://h/f1.bin", "https://h/f2.bin",
                                           "https://h/f3.bin", "https://h/f4.bin"};
        EXPECT_EQ(urls(), expected);
    }
}

TEST_F(AddDialogBatchTest, RepeatsAloneAreToldAndAddedOnce) {
    auto d = open();
    set_links(*d, QStringLiteral("https://h/a.bin\nhttps://h/a.bin\nhttps://h/b.bin"));
    d->accept_add();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, "information");
    EXPECT_EQ(boxes.shown[0].text,
              QStringLiteral("Links given more than once: 1; each is added once."));
    EXPECT_EQ(urls(), (std::vector<std::string>{"https://h/a.bin", "https://h/b.bin"}));
}

TEST_F(AddDialogBatchTest, ManyDuplicatesAreNamedInPart) {
    for (int i = 1; i <= 12; ++i) {
        manager->add("https://h/f" + std::to_string(i) + ".bin", {});
    }
    auto d = open();
    set_links(*d, QStringLiteral("https://h/f[1-12].bin"));
    d->accept_add();
    ASSERT_EQ(boxes.shown.size(), 1u);
    const QStringList lines = boxes.shown[0].text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines[0], QStringLiteral("Links already in the list: 12. Add them again?"));
    EXPECT_EQ(lines[10], QStringLiteral("https://h/f10.bin"));
    EXPECT_EQ(lines[11], QStringLiteral("…"));
    EXPECT_EQ(items().size(), 12u);
}

}  // namespace
}  // namespace orvex::ui
