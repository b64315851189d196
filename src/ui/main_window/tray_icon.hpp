#pragma once
// The program's icon in the system tray: its menu (show the window, add a link, pause or resume
// every download, quit) and its tool tip, which gives the total speed while downloads run.
#include <cstdint>

#include <QSystemTrayIcon>

class QAction;
class QMenu;
class QWidget;

namespace orvex::ui {

class TrayIcon : public QSystemTrayIcon {
    Q_OBJECT

  public:
    // Shown at once, with the window's icon. `quit` is the window's Quit action, shared with its
    // menus and its key. The menu belongs to `window`, so it takes the window's layout direction.
    TrayIcon(QWidget& window, QAction& quit);

    // Whether the hidden window and the notices can live in the tray. Asked each time: a tray
    // can come and go while the program runs.
    bool available() const;
    // The tool tip: the program's name, followed by the total speed while `active` > 0.
    void show_speed(std::int64_t active, double speed);
    // The menu's texts again, after a change of language.
    void retranslate();

  Q_SIGNALS:
    // The menu's entries and a click (or double click) on the icon.
    void show_window();
    void add_url();
    void pause_all();
    void resume_all();

  private:
    void fill_menu();

    QAction& quit_;
    QMenu* menu_;
};

}  // namespace orvex::ui
