#pragma once

class QColor;

namespace tellvane {

// A style sheet that sets a text colour also gives every input field a placeholder of that
// colour at half strength, too faint to read on either theme (and Qt 6.4 has no style-sheet
// property to change it). From this call on, each field's placeholder is mixed from its own
// text and background colours instead, strong enough to read and still lighter than typed
// text. Needs the application object; a second call changes nothing.
void keep_placeholders_readable();

// The placeholder colour for text `text` on `base`.
QColor readable_placeholder(const QColor& text, const QColor& base);

}  // namespace tellvane
