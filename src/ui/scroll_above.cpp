#include "ui/scroll_above.h"

#include "ui/widgets.h"

#include <QEvent>
#include <QScrollArea>
#include <QSplitter>

#include <algorithm>

namespace tellvane {

namespace {

// Left to itself, a splitter shares a short window out by size hints, which hands the list the
// room the controls above it need.
class RoomSharing : public QObject {
  public:
    RoomSharing(QSplitter& split, QScrollArea& upper)
        : QObject(&split), split_(split), upper_(upper), content_(upper.widget()) {
        connect(&split, &QSplitter::splitterMoved, this, [this] { moved_ = true; });
        split.installEventFilter(this);
        content_->installEventFilter(this);
    }

  protected:
    // Also called while the splitter's children are destroyed, when the scroll area is no
    // longer one: only the addresses are compared, and nothing of the area is asked.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if ((event->type() == QEvent::Resize && watched == &split_) ||
            (event->type() == QEvent::LayoutRequest && watched == content_))
            share();
        return QObject::eventFilter(watched, event);
    }

  private:
    void share() {
        const int room = split_.height() - split_.handleWidth();
        if (moved_ || room <= 0)
            return;
        const int wanted = content_->hasHeightForWidth() ? content_->heightForWidth(upper_.width())
                                                         : content_->sizeHint().height();
        const int least_below = split_.widget(1)->minimumSizeHint().height();
        const int above = std::clamp(wanted, 0, std::max(0, room - least_below));
        split_.setSizes({above, room - above});
    }

    QSplitter& split_;
    const QWidget& upper_;
    QWidget* const content_;
    bool moved_ = false;
};

}  // namespace

QSplitter* scroll_above(QWidget* upper, QWidget* lower) {
    auto* split = new QSplitter(Qt::Vertical);
    split->setChildrenCollapsible(false);
    // As far apart as the lines of a page's column.
    split->setHandleWidth(8);
    QScrollArea* area = vertical_scroll(upper);
    split->addWidget(area);
    split->addWidget(lower);
    split->setStretchFactor(1, 1);
    new RoomSharing(*split, *area);
    return split;
}

}  // namespace tellvane
