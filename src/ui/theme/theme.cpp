#include "ui/theme/theme.hpp"

namespace orvex::theme {
namespace {

// Written with "ACCENT" where the accent colour goes; stylesheet() puts the colour in.
constexpr std::string_view kAccentToken = "ACCENT";

// Shapes and spacing shared by both themes; the themes add colours and borders. Dialog buttons
// show their text only, on every desktop (some styles add icons that overlap right-to-left text).
constexpr std::string_view kCommonSheet = R"(
QWidget { font-family: "Segoe UI", "Tahoma", sans-serif; font-size: 10pt; }
QPushButton, QToolButton { border-radius: 6px; padding: 6px 12px; }
QLineEdit, QPlainTextEdit, QSpinBox, QComboBox, QDateTimeEdit, QTimeEdit {
    border-radius: 6px; padding: 5px 8px; }
QHeaderView::section { padding: 6px 8px; border: none; font-weight: 600; }
QProgressBar { border-radius: 5px; text-align: center; }
QProgressBar::chunk { border-radius: 5px; background-color: ACCENT; }
QMenu::item { padding: 6px 22px; }
QToolBar { spacing: 4px; padding: 4px; }
QListWidget::item { padding: 7px 10px; border-radius: 6px; margin: 1px 4px; }
QTabBar::tab { padding: 8px 16px; }
QDialogButtonBox { dialogbuttonbox-buttons-have-icons: 0; }
)";

constexpr std::string_view kDarkSheet = R"(
QWidget { background-color: #14171d; color: #e8ebf0; }
QMainWindow, QDialog { background-color: #14171d; }
QToolBar { background-color: #1a1e26; border: none; border-bottom: 1px solid #262b35; }
QPushButton, QToolButton { background-color: #242a35; border: 1px solid #323948; color: #e8ebf0; }
QPushButton:hover, QToolButton:hover { background-color: #2d3441; border-color: ACCENT; }
QPushButton:default, QPushButton#primary {
    background-color: ACCENT; color: #1b1100; border: none; font-weight: 700; }
QPushButton:disabled, QToolButton:disabled { color: #6b7280; background-color: #1b1f27; }
QCheckBox:disabled, QRadioButton:disabled { color: #6b7280; }
QLineEdit, QPlainTextEdit, QSpinBox, QComboBox, QDateTimeEdit, QTimeEdit {
    background-color: #1d222b; border: 1px solid #323948;
    selection-background-color: ACCENT; selection-color: #1b1100; }
QComboBox QAbstractItemView {
    background-color: #1d222b; selection-background-color: ACCENT; selection-color: #1b1100; }
QTableView {
    background-color: #171b22; alternate-background-color: #1a1f27; gridline-color: #232935;
    border: none; selection-background-color: #3a2a14; selection-color: #ffe9cf; }
QHeaderView::section { background-color: #1a1e26; color: #aeb6c4; }
QListWidget {
    background-color: #171b22; border: none; border-right: 1px solid #262b35; outline: none; }
QListWidget::item:selected { background-color: #3a2a14; color: #ffb35c; }
QListWidget::item:hover { background-color: #20252e; }
QStatusBar { background-color: #1a1e26; color: #aeb6c4; border-top: 1px solid #262b35; }
QProgressBar { background-color: #232935; border: none; color: #ffffff; }
QMenu { background-color: #1d222b; border: 1px solid #323948; }
QMenu::item:selected { background-color: ACCENT; color: #1b1100; }
QTabWidget::pane { border: 1px solid #323948; border-radius: 6px; }
QTabBar::tab { background-color: #1a1e26; color: #aeb6c4; }
QTabBar::tab:selected { color: ACCENT; border-bottom: 2px solid ACCENT; }
QCheckBox::indicator, QRadioButton::indicator { width: 16px; height: 16px; }
QToolTip { background-color: #242a35; color: #ffffff; border: 1px solid ACCENT; }
QLabel#hint { color: #8b93a3; }
QLabel#warn { color: #ff7b6b; }
)";

// Check-box indicators and tool tips keep Qt's own look here.
constexpr std::string_view kLightSheet = R"(
QWidget { background-color: #f6f7f9; color: #1c2230; }
QMainWindow, QDialog { background-color: #f6f7f9; }
QToolBar { background-color: #ffffff; border: none; border-bottom: 1px solid #e0e4ea; }
QPushButton, QToolButton { background-color: #ffffff; border: 1px solid #cfd5df; color: #1c2230; }
QPushButton:hover, QToolButton:hover { background-color: #fff4e6; border-color: ACCENT; }
QPushButton:default, QPushButton#primary {
    background-color: ACCENT; color: #ffffff; border: none; font-weight: 700; }
QPushButton:disabled, QToolButton:disabled { color: #9aa3b2; background-color: #eef0f4; }
QCheckBox:disabled, QRadioButton:disabled { color: #9aa3b2; }
QLineEdit, QPlainTextEdit, QSpinBox, QComboBox, QDateTimeEdit, QTimeEdit {
    background-color: #ffffff; border: 1px solid #cfd5df;
    selection-background-color: ACCENT; selection-color: #ffffff; }
QComboBox QAbstractItemView {
    background-color: #ffffff; selection-background-color: ACCENT; selection-color: #ffffff; }
QTableView {
    background-color: #ffffff; alternate-background-color: #f6f8fb; gridline-color: #e6e9ef;
    border: none; selection-background-color: #ffe7c9; selection-color: #3a2400; }
QHeaderView::section { background-color: #eef1f5; color: #4a5365; }
QListWidget {
    background-color: #ffffff; border: none; border-right: 1px solid #e0e4ea; outline: none; }
QListWidget::item:selected { background-color: #ffe7c9; color: #b25c00; }
QListWidget::item:hover { background-color: #f1f3f7; }
QStatusBar { background-color: #ffffff; color: #4a5365; border-top: 1px solid #e0e4ea; }
QProgressBar { background-color: #e6e9ef; border: none; color: #1c2230; }
QMenu { background-color: #ffffff; border: 1px solid #cfd5df; }
QMenu::item:selected { background-color: ACCENT; color: #ffffff; }
QTabWidget::pane { border: 1px solid #cfd5df; border-radius: 6px; }
QTabBar::tab { background-color: #eef1f5; color: #4a5365; }
QTabBar::tab:selected { color: ACCENT; border-bottom: 2px solid ACCENT; }
QLabel#hint { color: #6b7385; }
QLabel#warn { color: #c0392b; }
)";

}  // namespace

std::string stylesheet(std::string_view theme) {
    std::string sheet(kCommonSheet);
    sheet += theme == "light" ? kLightSheet : kDarkSheet;
    for (std::size_t at = sheet.find(kAccentToken); at != std::string::npos;
         at = sheet.find(kAccentToken, at + ACCENT.size())) {
        sheet.replace(at, kAccentToken.size(), ACCENT);
    }
    return sheet;
}

}  // namespace orvex::theme
