// The stylesheet as Qt reads it: no parse complaints, and the colours land on real widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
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

// The text colour of a check box or radio button as shown: the pixel of its label farthest
// from the widget's background.
template <class Box>
QColor label_colour(std::string_view theme, bool enabled) {
    app().setStyleSheet(qs(stylesheet(theme)));
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* box = new Box(QStringLiteral("MMMM"));
    box->setEnabled(enabled);
    layout->addWidget(box);
    dialog.show();
    QApplication::processEvents();
    const QImage image = box->grab().toImage();
    const QColor background = image.pixelColor(image.width() - 1, 0);
    QColor farthest = background;
    int best = 0;
    // The label is on the right of the indicator (left to right).
    for (int y = 0; y < image.height(); ++y) {
        for (int x = image.width() / 2; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int distance = std::abs(pixel.red() - background.red()) +
                                 std::abs(pixel.green() - background.green()) +
                                 std::abs(pixel.blue() - background.blue());
            if (distance > best) {
                best = distance;
                farthest = pixel;
            }
        }
    }
    return farthest;
}

TEST(ThemeOnWidgets, DisabledCheckAndRadioButtonsAreGreyed) {
    struct Case {
        const char* theme;
        QColor enabled;
        QColor disabled;
    };
    const Case cases[] = {
        {"dark", QColor(QStringLiteral("#e8ebf0")), QColor(QStringLiteral("#6b7280"))},
        {"light", QColor(QStringLiteral("#1c2230")), QColor(QStringLiteral("#9aa3b2"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme);
        EXPECT_EQ(label_colour<QCheckBox>(c.theme, true), c.enabled);
        EXPECT_EQ(label_colour<QCheckBox>(c.theme, false), c.disabled);
        EXPECT_EQ(label_colour<QRadioButton>(c.theme, true), c.enabled);
        EXPECT_EQ(label_colour<QRadioButton>(c.theme, false), c.disabled);
    }
}

}  // namespace
}  // namespace orvex::theme
