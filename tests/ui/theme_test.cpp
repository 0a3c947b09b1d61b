/*
 * Checks the dark look from its parts: the style sheet text, the palette, the choice between light
 * and dark, and the source that reports the system's scheme. The style sheet tests compare plain
 * strings, while the palette and scheme source tests call ui_app() first because they need an
 * application. The application palette is shared by the whole process, so a test that switches it
 * to dark switches it back before it ends.
 */
#include "ui/theme/color_scheme.h"
#include "ui/theme/dark.h"
#include "ui/theme/style.h"
#include "ui_app.h"

#include <gtest/gtest.h>
#include <QEvent>
#include <QSignalSpy>
#include <QStyle>

namespace tellvane {
namespace {

using testing::ui_app;

TEST(DarkStylesheet, EachPieceIsReplacedOnceAndProducedTextIsNeverReexamined) {
    struct Case {
        const char* light;
        const char* dark;
    };
    // White maps to #21262d as a background and to #12255a as text, so the key has to include the
    // property name. The doubled colour shows that neighbouring keys are both replaced.
    const Case cases[] = {
        // #eef1f5 is itself a key: a second look would turn it into #1c2128.
        {"a { color: #202631; }", "a { color: #eef1f5; }"},
        {"QFrame#nav { background: #eef1f5; }", "QFrame#nav { background: #1c2128; }"},
        {"b { background: white; }", "b { background: #21262d; }"},
        {"b { color: white; background: #315cd3; }", "b { color: #12255a; background: #aec4ff; }"},
        // Only the exact pieces are keys; other spellings and unknown colours stay.
        {"c { background:white; color: #cbd8fb; }", "c { background:white; color: #cbd8fb; }"},
        {"#202631#202631", "#eef1f5#eef1f5"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // The mail rule is appended even when the input is empty.
        EXPECT_EQ(dark_stylesheet(c.light), QString(c.dark) + DARK_MAIL_RULE) << c.light;
    }
}

TEST(DarkStylesheet, TriesTheTwoTextKeysFirst) {
    const QStringList order = dark_token_order();
    ASSERT_EQ(order.size(), 25);
    EXPECT_EQ(order[0], "background: white");
    EXPECT_EQ(order[1], "color: white");
    EXPECT_EQ(order[2], "-light.png");
    // The remaining 22 keys have seven characters each. Distinct keys of equal length cannot match
    // at the same place, so their order among themselves does not matter.
    for (qsizetype i = 3; i < order.size(); ++i)
        EXPECT_EQ(order[i].size(), 7) << order[i].toStdString();
}

// The rule of STYLE for `selector` in a style sheet, one rule per line.
QString rule(const QString& sheet, const QString& selector) {
    // The space and brace after the selector keep QPushButton#primary from matching its :disabled
    // rule. A selector without a rule gives an empty string.
    QString found;
    for (const QString& line : sheet.split('\n')) {
        if (line.startsWith(selector + " {"))
            found = line;  // the last one wins, as in the sheet itself
    }
    return found;
}

TEST(DarkStylesheet, DarkVariantOfTheRealStyle) {
    const QString dark = dark_stylesheet(STYLE);
    struct Case {
        const char* selector;
        const char* expected;
    };
    // For QTextBrowser#mail the sheet holds a converted rule and the appended one; rule() returns
    // the later, which keeps dark text on white.
    const Case cases[] = {
        {"QPushButton#primary",
         "QPushButton#primary { color: #12255a; background: #aec4ff; border-color: #aec4ff; "
         "font-weight: 600; }"},
        {"QPushButton#primary:disabled",
         "QPushButton#primary:disabled { background: #5b709b; border-color: #5b709b; }"},
        {"QPushButton#navitem:checked",
         "QPushButton#navitem:checked { background: #263755; color: #aec4ff; font-weight: 600; "
         "}"},
        {"QTextBrowser#mail",
         "QTextBrowser#mail { background: white; color: #202631; border: 1px solid #7b8799; }"},
        // The completion card gets a dark green of its own, under the light text.
        {"QFrame#successcard",
         "QFrame#successcard { background: #17291f; border: 1px solid #2f6b4a; "
         "border-radius: 10px; }"},
        // Colours that are no keys keep their light values.
        {"QFrame#resumeBar",
         "QFrame#resumeBar { background: #263755; border: 1px solid #cbd8fb; border-radius: 8px; "
         "}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rule(dark, c.selector), c.expected) << c.selector;
    EXPECT_TRUE(dark.endsWith(DARK_MAIL_RULE));
    EXPECT_EQ(rule(STYLE, "QTextBrowser#mail"),
              "QTextBrowser#mail { color: #202631; background: white; }");
}

TEST(DarkPalette, SetsEveryRoleInEveryGroupAndDimsDisabledText) {
    ui_app();
    // The style's standard palette does not change with the application palette, so it serves as
    // the reference for the switch back to light as well.
    const QPalette standard = QApplication::style()->standardPalette();
    const QPalette dark = dark_palette(standard);
    const std::pair<QPalette::ColorRole, const char*> roles[] = {
        {QPalette::Window, "#171a1f"},
        {QPalette::WindowText, "#eef1f5"},
        {QPalette::Base, "#21262d"},
        {QPalette::AlternateBase, "#252b34"},
        {QPalette::Text, "#eef1f5"},
        {QPalette::Button, "#21262d"},
        {QPalette::ButtonText, "#eef1f5"},
        {QPalette::ToolTipBase, "#263755"},
        {QPalette::ToolTipText, "#eef1f5"},
        {QPalette::Highlight, "#314775"},
        {QPalette::HighlightedText, "#ffffff"},
        {QPalette::Link, "#aec4ff"},
        {QPalette::LinkVisited, "#d1b5f5"},
        {QPalette::PlaceholderText, "#b1bac8"},
    };
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (const auto& [role, colour] : roles) {
            // Disabled WindowText stays at full brightness; only these two roles are dimmed.
            const bool dimmed = group == QPalette::Disabled &&
                                (role == QPalette::Text || role == QPalette::ButtonText);
            EXPECT_EQ(dark.color(group, role).name(), dimmed ? "#8993a4" : colour)
                << "group " << group << " role " << role;
        }
    }
    // Roles outside the table keep the style's colours.
    EXPECT_EQ(dark.color(QPalette::Mid), standard.color(QPalette::Mid));

    set_palette(true);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).name(), "#171a1f");
    set_palette(false);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), standard.color(QPalette::Window));
    // Disabled text is checked separately because it had its own dark value, which would linger if
    // only the other groups were restored.
    EXPECT_EQ(QApplication::palette().color(QPalette::Disabled, QPalette::Text),
              standard.color(QPalette::Disabled, QPalette::Text));
}

TEST(IsDark, SettingDecidesAndSystemDecidesTheRest) {
    struct Case {
        const char* theme;
        SystemScheme system;
        bool dark;
    };
    // An empty or unrecognised theme follows the system, and the match is case-sensitive: "Dark"
    // on a light system gives light.
    const Case cases[] = {
        {"dark", SystemScheme::light, true},      {"light", SystemScheme::dark, false},
        {"system", SystemScheme::dark, true},     {"system", SystemScheme::light, false},
        {"system", SystemScheme::unknown, false}, {"", SystemScheme::dark, true},
        {"Dark", SystemScheme::light, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_dark(c.theme, c.system), c.dark) << c.theme << int(c.system);
}

TEST(SystemColorScheme, IsNotFooledByOurOwnDarkPalette) {
    ui_app();
    // Offscreen the platform has no dark scheme; our explicit palette must not make it seem so.
    set_palette(true);
    // The source is made with the dark palette already in place, so one that judged by the palette
    // would report dark.
    ColorSchemeSource* source = make_system_color_scheme(nullptr);
    QSignalSpy changes(source, &ColorSchemeSource::changed);
    // Light and unknown are both accepted here; only dark would be wrong.
    EXPECT_NE(source->scheme(), SystemScheme::dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).name(), "#171a1f");

    // A theme change that changes nothing is not announced; nor is our own palette switch.
    QEvent theme(QEvent::ThemeChange);
    QApplication::sendEvent(&ui_app(), &theme);
    set_palette(false);
    // Anything the palette switch queued has to be delivered before the signals are counted.
    QApplication::processEvents();
    EXPECT_EQ(changes.count(), 0);
    delete source;
}

}  // namespace
}  // namespace tellvane
