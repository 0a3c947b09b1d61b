#pragma once

#include <QPalette>
#include <QString>
#include <QStringList>

#include <array>
#include <utility>

namespace tellvane {

// Light style-sheet text → its dark counterpart. Two keys are pieces of rule text, one the end
// of the arrows' image names, the rest colour values; a colour's replacement may itself be a key,
// which is why the substitution never looks at what it has already written.
inline constexpr std::array<std::pair<const char*, const char*>, 25> DARK_TOKENS{{
    {"background: white", "background: #21262d"},
    {"color: white", "color: #12255a"},
    {"#202631", "#eef1f5"},
    {"#f6f7f9", "#171a1f"},
    {"#eef1f5", "#1c2128"},
    {"#d8dee7", "#424c5a"},
    {"#596474", "#b1bac8"},
    {"#e9efff", "#263755"},
    {"#274796", "#aec4ff"},
    {"#fff5e2", "#3b3020"},
    {"#805214", "#f2c77e"},
    {"#a4adbc", "#8392a5"},
    {"#315cd3", "#aec4ff"},
    {"#dce6ff", "#314775"},
    {"#8c95a4", "#8993a4"},
    {"#254bb5", "#c4d4ff"},
    {"#a4b5e5", "#5b709b"},
    {"#dfe7fa", "#263755"},
    {"#214aaf", "#aec4ff"},
    {"#7b8799", "#8392a5"},
    {"#fafbfd", "#252b34"},
    {"#e6ebf4", "#303947"},
    // The completion card: a dark green under the dark interface's light text.
    {"#f3fbf6", "#17291f"},
    {"#9ed6b4", "#2f6b4a"},
    // The arrows' images, drawn in each design's muted text colour.
    {"-light.png", "-dark.png"},
}};

// The message preview shows the message as its recipient will see it, so it stays light in the
// dark interface; being the last rule it wins over the substituted one. Its focus ring is dark,
// as the interface's light blue would not show on the white message.
inline const QString DARK_MAIL_RULE = QStringLiteral(
    "QTextBrowser#mail { background: white; color: #202631; border: 1px solid #7b8799; }\n"
    "QTextBrowser#mail:focus { border: 2px solid #081232; padding: 13px; }\n");

// The keys in the order the substitution tries them: longest first.
QStringList dark_token_order();

// One left-to-right pass over `light`, then the preview rule.
QString dark_stylesheet(const QString& light);

// `base` with the dark colours set for every colour group.
QPalette dark_palette(QPalette base);

// Puts the dark palette, or the style's standard palette unchanged, on the application.
void set_palette(bool dark);

}  // namespace tellvane
