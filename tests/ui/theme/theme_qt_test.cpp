// The stylesheet as Qt reads it: no parse complaints, and the colours land on real widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QImage>
#include <QPushButton>
#include <QStringList>
#include <QTableView>
#include <QVBoxLayout>

#include "qt_app.hpp"
#include "ui/theme/theme.hpp"

namespace orvex::theme {
namespace {

// Qt's complaints about stylesheets; other platform chatter is not collected.
QStringList& qt_messages() {
    static QStringList messages;
    return messages;
}

QApplication& app() {
    QApplication& instance = test::qt_app();
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (text.contains(QStringLiteral("stylesheet"), Qt::CaseInsensitive)) {
            qt_messages().append(text);
        }
    });
    return instance;
}

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

struct Rendered {
    bool ok_is_default = false;
    QColor ok_fill;
    QColor table_fill;
};

// Shows a small dialog with an OK / Cancel box and a table under `theme`, then reads back
// one pixel of the OK button's padding and one of the empty table.
Rendered render(std::string_view theme) {
    app().setStyleSheet(qs(stylesheet(theme)));
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* table = new QTableView;
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(table);
    layout->addWidget(box);
    dialog.resize(400, 300);
    dialog.show();
    QApplication::processEvents();

    QPushButton* ok = box->button(QDialogButtonBox::Ok);
    const QImage button = ok->grab().toImage();
    const QImage view = table->viewport()->grab().toImage();
    return {ok->isDefault(), button.pixelColor(button.width() / 2, 2),
            view.pixelColor(view.width() / 2, view.height() / 2)};
}

TEST(ThemeOnWidgets, QtAcceptsBothStylesheets) {
    qt_messages().clear();
    render("dark");
    render("light");
    EXPECT_TRUE(qt_messages().isEmpty()) << qt_messages().join(QStringLiteral("\n")).toStdString();
}

TEST(ThemeOnWidgets, DefaultOkButtonShowsTheAccentInBothThemes) {
    for (const char* theme : {"dark", "light"}) {
        const Rendered shown = render(theme);
        EXPECT_TRUE(shown.ok_is_default) << theme;
        EXPECT_EQ(shown.ok_fill, QColor(qs(ACCENT))) << theme;
    }
}

TEST(ThemeOnWidgets, TableBackgroundFollowsTheTheme) {
    EXPECT_EQ(render("dark").table_fill, QColor(QStringLiteral("#171b22")));
    EXPECT_EQ(render("light").table_fill, QColor(QStringLiteral("#ffffff")));
}

}  // namespace
}  // namespace orvex::theme
