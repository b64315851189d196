#pragma once
// Pictures of the real window for the README: the window shown in a theme and a language, then
// taken from the screen.
#include <filesystem>
#include <string>

#include "window_fixture.hpp"

namespace orvex::test {

struct Look {
    const char* theme;
    const char* language;
};

// The looks of the pictures: dark in Arabic (right to left), light in English, dark in French.
inline constexpr Look kLooks[] = {{"dark", "ar"}, {"light", "en"}, {"dark", "fr"}};

// Shows the window in `look`, as the program does once those settings change.
void show_in(WindowFixture& f, const Look& look);

// Saves the window as it is on screen to `folder`/`name`-THEME-LANGUAGE.png and prints the path.
bool save_window_picture(WindowFixture& f, const std::filesystem::path& folder,
                         const std::string& name, const Look& look);

}  // namespace orvex::test
