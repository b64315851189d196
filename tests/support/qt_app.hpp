#pragma once
// The one QApplication of a test program, created on first use, and turning its event loop while
// a test waits.
#include <QApplication>
#include <chrono>
#include <functional>

namespace orvex::test {

QApplication& qt_app();

// Turns the event loop until `done` holds or `limit` passes; returns whether it held.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

// Turns the event loop for `duration`, for a wait in which nothing is expected to happen or that
// lets a picture settle.
void pump_for(std::chrono::milliseconds duration);

}  // namespace orvex::test
