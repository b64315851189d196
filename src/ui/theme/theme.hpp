#pragma once
// The program's look: one accent colour and the application stylesheet in a dark (default) and
// a light theme. Widgets take part through their Qt class, their state and the object names
// "hint" (muted label), "warn" (warning label) and "primary" (a button drawn like the default).
#include <string>
#include <string_view>

namespace orvex::theme {

inline constexpr std::string_view ACCENT = "#F58A1F";

// The whole application stylesheet: the common rules (shapes, spacing, fonts), then the light
// colours when `theme` is exactly "light" and the dark colours for any other name.
std::string stylesheet(std::string_view theme);

}  // namespace orvex::theme
