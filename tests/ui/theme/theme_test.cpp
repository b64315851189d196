#include "ui/theme/theme.hpp"

#include <gtest/gtest.h>

#include <string>

#include "stylesheet_rules.hpp"

namespace orvex::theme {
namespace {

const std::string kAccent(ACCENT);
const std::string kInputs[] = {"QLineEdit", "QPlainTextEdit", "QSpinBox",
                               "QComboBox", "QDateTimeEdit",  "QTimeEdit"};

struct Expect {
    std::string selector;
    std::string property;
    std::string dark;
    std::string light;  // empty: the light theme leaves it to Qt
};

// The colours of each element in both themes.
const Expect kColours[] = {
    {"QWidget", "background-color", "#14171d", "#f6f7f9"},
    {"QWidget", "color", "#e8ebf0", "#1c2230"},
    {"QMainWindow", "background-color", "#14171d", "#f6f7f9"},
    {"QDialog", "background-color", "#14171d", "#f6f7f9"},
    {"QToolBar", "background-color", "#1a1e26", "#ffffff"},
    {"QToolBar", "border", "none", "none"},
    {"QToolBar", "border-bottom", "1px solid #262b35", "1px solid #e0e4ea"},
    {"QPushButton", "background-color", "#242a35", "#ffffff"},
    {"QPushButton", "border", "1px solid #323948", "1px solid #cfd5df"},
    {"QPushButton", "color", "#e8ebf0", "#1c2230"},
    {"QToolButton", "background-color", "#242a35", "#ffffff"},
    {"QToolButton", "border", "1px solid #323948", "1px solid #cfd5df"},
    {"QToolButton", "color", "#e8ebf0", "#1c2230"},
    {"QPushButton:hover", "background-color", "#2d3441", "#fff4e6"},
    {"QPushButton:hover", "border-color", kAccent, kAccent},
    {"QToolButton:hover", "background-color", "#2d3441", "#fff4e6"},
    {"QToolButton:hover", "border-color", kAccent, kAccent},
    {"QPushButton:default", "background-color", kAccent, kAccent},
    {"QPushButton:default", "color", "#1b1100", "#ffffff"},
    {"QPushButton:default", "border", "none", "none"},
    {"QPushButton:default", "font-weight", "700", "700"},
    {"QPushButton#primary", "background-color", kAccent, kAccent},
    {"QPushButton#primary", "color", "#1b1100", "#ffffff"},
    {"QPushButton#primary", "border", "none", "none"},
    {"QPushButton#primary", "font-weight", "700", "700"},
    {"QPushButton:disabled", "color", "#6b7280", "#9aa3b2"},
    {"QPushButton:disabled", "background-color", "#1b1f27", "#eef0f4"},
    {"QToolButton:disabled", "color", "#6b7280", "#9aa3b2"},
    {"QToolButton:disabled", "background-color", "#1b1f27", "#eef0f4"},
    {"QCheckBox:disabled", "color", "#6b7280", "#9aa3b2"},
    {"QRadioButton:disabled", "color", "#6b7280", "#9aa3b2"},
    {"QComboBox QAbstractItemView", "background-color", "#1d222b", "#ffffff"},
    {"QComboBox QAbstractItemView", "selection-background-color", kAccent, kAccent},
    {"QComboBox QAbstractItemView", "selection-color", "#1b1100", "#ffffff"},
    {"QTableView", "background-color", "#171b22", "#ffffff"},
    {"QTableView", "alternate-background-color", "#1a1f27", "#f6f8fb"},
    {"QTableView", "gridline-color", "#232935", "#e6e9ef"},
    {"QTableView", "border", "none", "none"},
    {"QTableView", "selection-background-color", "#3a2a14", "#ffe7c9"},
    {"QTableView", "selection-color", "#ffe9cf", "#3a2400"},
    {"QHeaderView::section", "background-color", "#1a1e26", "#eef1f5"},
    {"QHeaderView::section", "color", "#aeb6c4", "#4a5365"},
    {"QListWidget", "background-color", "#171b22", "#ffffff"},
    {"QListWidget", "border", "none", "none"},
    {"QListWidget", "border-right", "1px solid #262b35", "1px solid #e0e4ea"},
    {"QListWidget", "outline", "none", "none"},
    {"QListWidget::item:selected", "background-color", "#3a2a14", "#ffe7c9"},
    {"QListWidget::item:selected", "color", "#ffb35c", "#b25c00"},
    {"QListWidget::item:hover", "background-color", "#20252e", "#f1f3f7"},
    {"QStatusBar", "background-color", "#1a1e26", "#ffffff"},
    {"QStatusBar", "color", "#aeb6c4", "#4a5365"},
    {"QStatusBar", "border-top", "1px solid #262b35", "1px solid #e0e4ea"},
    {"QProgressBar", "background-color", "#232935", "#e6e9ef"},
    {"QProgressBar", "border", "none", "none"},
    {"QProgressBar", "color", "#ffffff", "#1c2230"},
    {"QMenu", "background-color", "#1d222b", "#ffffff"},
    {"QMenu", "border", "1px solid #323948", "1px solid #cfd5df"},
    {"QMenu::item:selected", "background-color", kAccent, kAccent},
    {"QMenu::item:selected", "color", "#1b1100", "#ffffff"},
    {"QTabWidget::pane", "border", "1px solid #323948", "1px solid #cfd5df"},
    {"QTabWidget::pane", "border-radius", "6px", "6px"},
    {"QTabBar::tab", "background-color", "#1a1e26", "#eef1f5"},
    {"QTabBar::tab", "color", "#aeb6c4", "#4a5365"},
    {"QTabBar::tab:selected", "color", kAccent, kAccent},
    {"QTabBar::tab:selected", "border-bottom", "2px solid " + kAccent, "2px solid " + kAccent},
    {"QCheckBox::indicator", "width", "16px", ""},
    {"QCheckBox::indicator", "height", "16px", ""},
    {"QRadioButton::indicator", "width", "16px", ""},
    {"QRadioButton::indicator", "height", "16px", ""},
    {"QToolTip", "background-color", "#242a35", ""},
    {"QToolTip", "color", "#ffffff", ""},
    {"QToolTip", "border", "1px solid " + kAccent, ""},
    {"QLabel#hint", "color", "#8b93a3", "#6b7385"},
    {"QLabel#warn", "color", "#ff7b6b", "#c0392b"},
};

// Shapes and spacing, the same in both themes.
const Expect kShapes[] = {
    {"QWidget", "font-family", R"("Segoe UI", "Tahoma", sans-serif)", ""},
    {"QWidget", "font-size", "10pt", ""},
    {"QPushButton", "border-radius", "6px", ""},
    {"QPushButton", "padding", "6px 12px", ""},
    {"QToolButton", "border-radius", "6px", ""},
    {"QToolButton", "padding", "6px 12px", ""},
    {"QHeaderView::section", "padding", "6px 8px", ""},
    {"QHeaderView::section", "border", "none", ""},
    {"QHeaderView::section", "font-weight", "600", ""},
    {"QProgressBar", "border-radius", "5px", ""},
    {"QProgressBar", "text-align", "center", ""},
    {"QProgressBar::chunk", "border-radius", "5px", ""},
    {"QProgressBar::chunk", "background-color", kAccent, ""},
    {"QMenu::item", "padding", "6px 22px", ""},
    {"QToolBar", "spacing", "4px", ""},
    {"QToolBar", "padding", "4px", ""},
    {"QListWidget::item", "padding", "7px 10px", ""},
    {"QListWidget::item", "border-radius", "6px", ""},
    {"QListWidget::item", "margin", "1px 4px", ""},
    {"QTabBar::tab", "padding", "8px 16px", ""},
};

TEST(Theme, AccentIsTheOrange) {
    EXPECT_EQ(ACCENT, "#F58A1F");
}

TEST(Theme, EachThemeGivesEveryElementItsColours) {
    const auto dark = parse_stylesheet(stylesheet("dark"));
    const auto light = parse_stylesheet(stylesheet("light"));
    for (const Expect& e : kColours) {
        EXPECT_EQ(dark.get(e.selector, e.property), e.dark)
            << "dark " << e.selector << " " << e.property;
        EXPECT_EQ(light.get(e.selector, e.property), e.light)
            << "light " << e.selector << " " << e.property;
    }
}

TEST(Theme, InputFieldsShareShapeAndColours) {
    const auto dark = parse_stylesheet(stylesheet("dark"));
    const auto light = parse_stylesheet(stylesheet("light"));
    for (const std::string& input : kInputs) {
        for (const auto* sheet : {&dark, &light}) {
            EXPECT_EQ(sheet->get(input, "border-radius"), "6px") << input;
            EXPECT_EQ(sheet->get(input, "padding"), "5px 8px") << input;
            EXPECT_EQ(sheet->get(input, "selection-background-color"), kAccent) << input;
        }
        EXPECT_EQ(dark.get(input, "background-color"), "#1d222b") << input;
        EXPECT_EQ(dark.get(input, "border"), "1px solid #323948") << input;
        EXPECT_EQ(dark.get(input, "selection-color"), "#1b1100") << input;
        EXPECT_EQ(light.get(input, "background-color"), "#ffffff") << input;
        EXPECT_EQ(light.get(input, "border"), "1px solid #cfd5df") << input;
        EXPECT_EQ(light.get(input, "selection-color"), "#ffffff") << input;
    }
}

TEST(Theme, CommonShapesHoldInBothThemes) {
    for (const char* name : {"dark", "light"}) {
        const auto sheet = parse_stylesheet(stylesheet(name));
        for (const Expect& e : kShapes) {
            EXPECT_EQ(sheet.get(e.selector, e.property), e.dark)
                << name << " " << e.selector << " " << e.property;
        }
    }
}

TEST(Theme, BothThemesStyleTheSameElementsButIndicatorsAndToolTips) {
    auto dark = parse_stylesheet(stylesheet("dark")).selectors();
    const auto light = parse_stylesheet(stylesheet("light")).selectors();
    for (const char* dark_only : {"QCheckBox::indicator", "QRadioButton::indicator", "QToolTip"}) {
        EXPECT_EQ(dark.erase(dark_only), 1u) << dark_only;
    }
    EXPECT_EQ(dark, light);
}

TEST(Theme, OnlyTheExactNameLightSelectsTheLightTheme) {
    const std::string dark = stylesheet("dark");
    const std::string light = stylesheet("light");
    EXPECT_NE(dark, light);
    for (const char* name : {"", "Light", "LIGHT", " light", "light ", "blue"}) {
        EXPECT_EQ(stylesheet(name), dark) << "'" << name << "'";
    }
}

TEST(Theme, EveryAccentReferenceIsTheAccentColour) {
    for (const char* name : {"dark", "light"}) {
        const std::string sheet = stylesheet(name);
        EXPECT_EQ(sheet.find("ACCENT"), std::string::npos) << name;
        EXPECT_NE(sheet.find(kAccent), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace orvex::theme
