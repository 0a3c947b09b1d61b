#include "ui/foreground.h"

namespace tellvane {

void let_other_window_forward() {}

}  // namespace tellvane
