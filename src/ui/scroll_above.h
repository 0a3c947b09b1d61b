#pragma once

class QSplitter;
class QWidget;

namespace tellvane {

// A line the user can move between `upper`, which scrolls on its own when the window is short,
// and `lower`, which keeps its least height (a list's few whole lines): `upper` gets the height
// it asks for as long as `lower` keeps that, until the user moves the line.
QSplitter* scroll_above(QWidget* upper, QWidget* lower);

}  // namespace tellvane
