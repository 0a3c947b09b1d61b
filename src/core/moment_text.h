#pragma once

#include <QString>

namespace tellvane {

// When something will happen, in this computer's local time, as a sentence says it at `now`:
// the hour alone on the same day, the day before it otherwise.

// "14:05" or "15.06 14:05": after "do".
QString until_text(double at, double now);
// "o 14:05" or "15.06 o 14:05".
QString at_text(double at, double now);

}  // namespace tellvane
