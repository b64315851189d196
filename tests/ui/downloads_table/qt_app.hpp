#pragma once
// The one QApplication of a test program, created on first use.
#include <QApplication>

namespace orvex::ui::testing {

QApplication& qt_app();

}  // namespace orvex::ui::testing
