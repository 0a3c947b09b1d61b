/*
 * Derives the dark interface from the light one in two separate ways: the style sheet by replacing
 * pieces of its text, the palette by overriding roles of the style's standard palette. Only
 * set_palette touches the application; dark_stylesheet just returns text for the caller to apply.
 */
#include "ui/theme/dark.h"

#include <QApplication>
#include <QStyle>

#include <algorithm>

namespace tellvane {

QStringList dark_token_order() {
    QStringList keys;
    for (const auto& [key, value] : DARK_TOKENS)
        keys << QString::fromLatin1(key);
    // A key that begins with a shorter key has to be tried before it, or the shorter one would
    // match first. Equal lengths keep their table order.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return keys;
}

QString dark_stylesheet(const QString& light) {
    const QStringList keys = dark_token_order();
    QHash<QString, QString> replacement;
    for (const auto& [key, value] : DARK_TOKENS)
        replacement.insert(QString::fromLatin1(key), QString::fromLatin1(value));

    QString dark;
    dark.reserve(light.size() + DARK_MAIL_RULE.size());
    qsizetype at = 0;
    while (at < light.size()) {
        const auto match = std::find_if(keys.begin(), keys.end(), [&](const QString& key) {
            return QStringView(light).sliced(at).startsWith(key);
        });
        if (match == keys.end()) {
            dark += light[at++];
        } else {
            // "#202631" is written as "#eef1f5" and `at` moves on 7 characters in `light`.
            // "#eef1f5" is a key too, but the output is not scanned, so it does not go on to
            // become "#1c2128".
            dark += replacement.value(*match);
            at += match->size();
        }
    }
    return dark + DARK_MAIL_RULE;
}

QPalette dark_palette(QPalette base) {
    static const std::array<std::pair<QPalette::ColorRole, const char*>, 14> ROLES{{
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
    }};
    for (const auto& [role, colour] : ROLES)
        base.setColor(role, QColor(QString::fromLatin1(colour)));
    const QColor disabled(QStringLiteral("#8993a4"));
    // These come after the loop because setColor without a group sets all groups and would
    // overwrite them.
    base.setColor(QPalette::Disabled, QPalette::Text, disabled);
    base.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    return base;
}

void set_palette(bool dark) {
    // Starting from the style's palette rather than the application's current one keeps dark
    // colours from surviving a switch back to light.
    const QPalette standard = QApplication::style()->standardPalette();
    QApplication::setPalette(dark ? dark_palette(standard) : standard);
}

}  // namespace tellvane
