#include "qt_app.hpp"

namespace orvex::ui::testing {

QApplication& qt_app() {
    static int argc = 1;
    static char name[] = "test_downloads_table";
    static char* argv[] = {name, nullptr};
    // Never destroyed: tearing Qt down among the static destructors at exit crashes once a
    // widget has been shown.
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

}  // namespace orvex::ui::testing
