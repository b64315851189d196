/*
 * Puts the fixture's window into a theme and a language and saves a screen grab of it. show_in
 * stores both settings, switches the translations, the layout direction and the application
 * stylesheet, then retranslates and shows the window. save_window_picture is called after it; for
 * a name of main and the first look, the file is main-dark-ar.png.
 */
#include "window_pictures.hpp"

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <string_view>

#include "core/i18n/i18n.hpp"
#include "picture_file.hpp"
#include "ui/theme/theme.hpp"

namespace orvex::test {

void show_in(WindowFixture& f, const Look& look) {
    f.manager().set_setting("theme", look.theme);
    f.manager().set_setting("language", look.language);
    i18n::set_lang(look.language);
    // Only Arabic is laid out right to left.
    QApplication::setLayoutDirection(std::string_view(look.language) == "ar" ? Qt::RightToLeft
                                                                             : Qt::LeftToRight);
    qApp->setStyleSheet(QString::fromStdString(theme::stylesheet(look.theme)));
    f.window().setLayoutDirection(QApplication::layoutDirection());
    f.window().retranslate();
    f.window().show();
}

bool save_window_picture(WindowFixture& f, const std::filesystem::path& folder,
                         const std::string& name, const Look& look) {
    const QPixmap picture = QApplication::primaryScreen()->grabWindow(f.window().winId());
    return save_picture(picture, folder / (name + "-" + look.theme + "-" + look.language + ".png"));
}

}  // namespace orvex::test
