#pragma once

#include "ui/theme/font.h"

#include <QString>

namespace tellvane {

// The light design, one rule per line. The dark design is derived from this text by plain
// substitution, so the colour values and the pieces "background: white" / "color: white" must
// stay written exactly like this for the dark variant to follow. @FONTS@ stands for the system's
// faces (ui/theme/font.h).
inline const QString STYLE_RULES = QStringLiteral(
    "* { font-family: @FONTS@; font-size: 14px; color: #202631; }\n"
    "QMainWindow, QDialog, QWidget#page { background: #f6f7f9; }\n"
    "QFrame#nav { background: #eef1f5; border-right: 1px solid #d8dee7; }\n"
    "QFrame#card { background: white; border: 1px solid #d8dee7; border-radius: 10px; }\n"
    "QFrame#resumeBar { background: #e9efff; border: 1px solid #cbd8fb; border-radius: 8px; }\n"
    "QLabel { background: transparent; }\n"
    "QLabel#title { font-size: 28px; font-weight: 600; }\n"
    "QLabel#hero { font-size: 36px; font-weight: 600; }\n"
    "QLabel#section { font-size: 19px; font-weight: 600; }\n"
    "QLabel#muted { color: #596474; font-size: 13px; }\n"
    "QLabel#resumeText { color: #274796; font-size: 13px; }\n"
    "QLabel#notice { padding: 12px; background: #e9efff; color: #274796; border-radius: 7px; }\n"
    "QLabel#warning { padding: 12px; background: #fff5e2; color: #805214; border-radius: 7px; }\n"
    "QFrame#successcard { background: #f3fbf6; border: 1px solid #9ed6b4; border-radius: 10px; }\n"
    // No least height: a least height becomes the button's minimum, below what a taller face
    // asks for, and a short page then squeezes the button's text.
    "QPushButton { background: white; border: 1px solid #a4adbc; border-radius: 7px; "
    "padding: 10px 16px; }\n"
    "QPushButton:hover { background: #e9efff; border-color: #315cd3; }\n"
    "QPushButton:pressed { background: #dce6ff; }\n"
    "QPushButton:focus { border: 2px solid #315cd3; padding: 9px 15px; }\n"
    "QPushButton:disabled { color: #8c95a4; background: #eef1f5; border-color: #d8dee7; }\n"
    "QPushButton#primary { color: white; background: #315cd3; border-color: #315cd3; "
    "font-weight: 600; }\n"
    "QPushButton#primary:hover { background: #254bb5; }\n"
    "QPushButton#primary:disabled { background: #a4b5e5; border-color: #a4b5e5; }\n"
    // A ring of the page's own blue would vanish into a blue button: this navy stands out from
    // the button in both designs (it is no key of the dark substitution).
    "QPushButton#primary:focus { border: 2px solid #081232; padding: 9px 15px; }\n"
    "QPushButton#link { background: transparent; border: none; color: #315cd3; "
    "padding: 4px 2px; }\n"
    "QPushButton#link:hover { background: #e9efff; border: none; color: #214aaf; }\n"
    "QPushButton#link:focus { border: 1px solid #315cd3; padding: 3px 1px; }\n"
    "QPushButton#navitem { text-align: left; border: none; background: transparent; "
    "padding: 12px 14px; }\n"
    "QPushButton#navitem:checked { background: #dfe7fa; color: #214aaf; font-weight: 600; }\n"
    "QPushButton#navitem:focus { border: 2px solid #315cd3; }\n"
    "QLineEdit, QSpinBox, QComboBox, QTimeEdit { background: white; border: 1px solid #7b8799; "
    "border-radius: 6px; padding: 8px; min-height: 20px; selection-background-color: #315cd3; }\n"
    // A list that opens below (or above) the box, within the screen, rather than the menu
    // Qt would lay over the box around its current entry, whose ends a short screen cuts off.
    "QComboBox { combobox-popup: 0; }\n"
    "QComboBox QAbstractItemView { border: 1px solid #7b8799; padding: 2px; "
    "selection-background-color: #315cd3; selection-color: white; }\n"
    "QComboBox QAbstractItemView::item { min-height: 30px; padding: 0px 8px; }\n"
    "QLineEdit:focus, QSpinBox:focus, QComboBox:focus, QTimeEdit:focus { "
    "border: 2px solid #315cd3; padding: 7px; }\n"
    // With the padding above, the style would squeeze the arrows into the padding and draw
    // them as flat lines, and its bevelled buttons would cut across the box's rounded border:
    // the buttons sit on the border box without a border of their own, with arrows of ours.
    "QSpinBox::up-button, QTimeEdit::up-button { subcontrol-origin: padding; "
    "subcontrol-position: top right; width: 24px; border: none; }\n"
    "QSpinBox::down-button, QTimeEdit::down-button { subcontrol-origin: padding; "
    "subcontrol-position: bottom right; width: 24px; border: none; }\n"
    "QSpinBox::up-arrow, QTimeEdit::up-arrow { image: url(:/arrows/up-light.png); }\n"
    "QSpinBox::down-arrow, QTimeEdit::down-arrow { image: url(:/arrows/down-light.png); }\n"
    "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; "
    "width: 28px; border: none; }\n"
    "QComboBox::down-arrow { image: url(:/arrows/down-light.png); }\n"
    "QTableWidget { background: white; alternate-background-color: #fafbfd; "
    "border: 1px solid #d8dee7; padding: 1px; gridline-color: #eef1f5; border-radius: 8px; "
    "selection-background-color: #e9efff; selection-color: #202631; }\n"
    "QTableWidget:focus { border: 2px solid #315cd3; padding: 0px; }\n"
    "QHeaderView::section { background: #eef1f5; padding: 10px 6px; border: none; "
    "font-weight: 600; }\n"
    // Qt's own file dialog: its lists and its tool buttons show their focus too.
    "QTreeView, QListView { border: 1px solid #d8dee7; padding: 1px; }\n"
    "QTreeView:focus, QListView:focus { border: 2px solid #315cd3; padding: 0px; }\n"
    "QToolButton { border: 1px solid transparent; border-radius: 6px; padding: 3px; }\n"
    "QToolButton:hover { background: #e9efff; }\n"
    "QToolButton:focus { border: 2px solid #315cd3; padding: 2px; }\n"
    "QTextBrowser, QPlainTextEdit, QListWidget { background: white; border: 1px solid #d8dee7; "
    "border-radius: 8px; padding: 14px; }\n"
    "QTextBrowser:focus, QPlainTextEdit:focus, QListWidget:focus, QTextBrowser#mail:focus { "
    "border: 2px solid #315cd3; padding: 13px; }\n"
    "QTextBrowser#mail { color: #202631; background: white; }\n"
    "QCheckBox { spacing: 8px; padding: 3px; border: 1px solid transparent; "
    "border-radius: 6px; }\n"
    "QCheckBox:focus { border: 2px solid #315cd3; padding: 2px; }\n"
    "QCheckBox::indicator { width: 18px; height: 18px; }\n"
    "QProgressBar { background: #e6ebf4; border: none; border-radius: 6px; min-height: 12px; "
    "text-align: center; }\n"
    "QProgressBar::chunk { background: #315cd3; border-radius: 6px; }\n"
    "QScrollArea { border: none; background: transparent; }\n"
    // The viewport and the widget it scrolls would otherwise paint the style's own window grey
    // behind a page that scrolls.
    "QScrollArea > QWidget > QWidget, QScrollArea > QWidget#qt_scrollarea_viewport { "
    "background: transparent; }\n"
    "QStatusBar { border-top: 1px solid #d8dee7; }\n"
    "QTabWidget::pane { border: 1px solid #d8dee7; border-radius: 8px; }\n"
    "QTabBar::tab { background: #eef1f5; padding: 12px 18px; }\n"
    "QTabBar::tab:selected { background: white; color: #315cd3; }\n"
    "QTabBar::tab:focus { border: 2px solid #315cd3; padding: 10px 16px; }\n");
inline const QString STYLE =
    QString(STYLE_RULES).replace(QStringLiteral("@FONTS@"), theme_font_families());

}  // namespace tellvane
