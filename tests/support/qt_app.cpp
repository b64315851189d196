#include "qt_app.hpp"

#include <QThread>

namespace orvex::test {
namespace {

// One turn: the events that are due, then a short rest so that an idle wait does not spin.
void turn() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
}

}  // namespace

QApplication& qt_app() {
    static int argc = 1;
    static char name[] = "orvex_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: tearing Qt down among the static destructors at exit crashes once a
    // widget has been shown.
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        turn();
    }
    return true;
}

void pump_for(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        turn();
    }
}

}  // namespace orvex::test
