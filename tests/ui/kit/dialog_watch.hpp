#pragma once
// Runs an action that may open a modal dialog, notes what the dialog showed and closes it.
#include <functional>
#include <optional>

#include <QString>

namespace orvex::test {

// What a modal dialog showed before it was closed.
struct SeenDialog {
    QString title;
    QString links;  // the Add dialog's links box, or the Video dialog's link; else empty
};

// Runs `act`; each modal dialog it opens is noted and closed at once (the last one is kept).
// Absent when none opened.
std::optional<SeenDialog> dialog_opened_by(const std::function<void()>& act);

}  // namespace orvex::test
