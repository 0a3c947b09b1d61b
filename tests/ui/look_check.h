#pragma once

// What a reviewer would look for in a picture of a page, measured instead: the contrast of each
// text against what is painted behind it, and widgets squeezed below the size their text needs
// or cut off by the widget that holds them.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QStyleOptionSpinBox>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextBrowser>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tellvane::testing {

// Relative luminance and contrast ratio as WCAG 2 defines them.
inline double luminance(const QColor& c) {
    auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

inline double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct TextSample {
    QString what;
    QColor text;
    QColor background;
    double ratio = 0;
};

// The colours of the text painted in `area` of `image`: the background is the colour most of
// the area has, the text the colour that stands out most from it. The few most extreme pixels
// are passed over, so a stray pixel of a border or an edge cannot pass for the text. None when
// nothing stands out at all (an empty area).
inline std::optional<TextSample> sample_text(const QImage& image, QRect area, const QString& what) {
    area = area.intersected(image.rect());
    if (area.width() < 2 || area.height() < 2)
        return std::nullopt;
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    std::vector<std::pair<double, QRgb>> others;
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        if (it.key() == background)
            continue;
        const double ratio = contrast(QColor(it.key()), QColor(background));
        for (int i = 0; i < it.value(); ++i)
            others.emplace_back(ratio, it.key());
    }
    constexpr std::size_t PASSED_OVER = 3;
    if (others.size() <= PASSED_OVER)
        return std::nullopt;
    std::nth_element(others.begin(), others.begin() + PASSED_OVER, others.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    const auto& [ratio, text] = others[PASSED_OVER];
    return TextSample{what, QColor(text), QColor(background), ratio};
}

// Where `widget` lies in the picture of `top`.
inline QRect area_in(const QWidget* widget, const QWidget* top, QRect local) {
    return QRect(widget->mapTo(top, local.topLeft()), local.size());
}

inline QString name_of(const QWidget* widget, const QString& text) {
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += '#' + widget->objectName();
    return name + " \"" + text.left(40).replace('\n', ' ') + '"';
}

// The part of `widget` the user sees in the picture of `top`: what its holders, a scroll
// area's viewport among them, leave in view.
inline QRect visible_area(const QWidget* widget, const QWidget* top) {
    if (!widget->isVisibleTo(top))
        return {};
    QRect rect = area_in(widget, top, widget->rect());
    for (const QWidget* up = widget->parentWidget(); up && up != top; up = up->parentWidget())
        rect &= area_in(up, top, up->rect());
    return rect;
}

// Whether the user sees `widget` inside `top` at all: shown, and not scrolled out of view.
inline bool seen_in(const QWidget* widget, const QWidget* top) {
    return !visible_area(widget, top).isEmpty();
}

// Every text the user can read in `top`, sampled from `image` (a grab of `top`). Disabled
// controls are left out: a greyed control is meant to read as inactive, and contrast rules
// exempt it.
inline std::vector<TextSample> text_samples(const QWidget* top, const QImage& image) {
    std::vector<TextSample> samples;
    auto add = [&](const QWidget* widget, QRect local, const QString& text) {
        if (text.trimmed().isEmpty())
            return;
        // Text half scrolled out of view shows no more than a sliver of its glyphs. A cut box
        // (a table's last row at the viewport's edge) shows its centred line whole only while
        // the cut stays clear of that line; a column cut at the side, narrower than a line is
        // tall, shows a glyph's edge at most.
        const QRect full = area_in(widget, top, local);
        const QRect area = full & visible_area(widget, top);
        const int line = widget->fontMetrics().height();
        if (area.height() < line ||
            (area.height() < full.height() && area.height() < (full.height() + line) / 2) ||
            (area.width() < full.width() && area.width() < line))
            return;
        if (auto sample = sample_text(image, area, name_of(widget, text)))
            samples.push_back(*sample);
    };
    for (const QWidget* widget : top->findChildren<QWidget*>()) {
        if (!seen_in(widget, top) || !widget->isEnabled())
            continue;
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            add(label, label->rect(), label->text());
        } else if (const auto* push = qobject_cast<const QPushButton*>(widget)) {
            QStyleOptionButton option;
            option.initFrom(push);
            option.text = push->text();
            add(push, push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push),
                push->text());
        } else if (const auto* check = qobject_cast<const QCheckBox*>(widget)) {
            QStyleOptionButton option;
            option.initFrom(check);
            option.text = check->text();
            add(check, check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check),
                check->text());
        } else if (const auto* tabs = qobject_cast<const QTabBar*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i)
                add(tabs, tabs->tabRect(i).adjusted(3, 3, -3, -3), tabs->tabText(i));
        } else if (const auto* header = qobject_cast<const QHeaderView*>(widget)) {
            const QAbstractItemModel* model = header->model();
            for (int i = 0; model && i < header->count(); ++i) {
                const QString text =
                    model->headerData(i, header->orientation(), Qt::DisplayRole).toString();
                const int at = header->sectionViewportPosition(i);
                const QRect section = header->orientation() == Qt::Horizontal
                                          ? QRect(at, 0, header->sectionSize(i), header->height())
                                          : QRect(0, at, header->width(), header->sectionSize(i));
                add(header->viewport(), section.adjusted(2, 2, -2, -2), text);
            }
        } else if (const auto* view = qobject_cast<const QAbstractItemView*>(widget);
                   view && !qobject_cast<const QHeaderView*>(widget)) {
            const QAbstractItemModel* model = view->model();
            for (int r = 0; model && r < model->rowCount(); ++r) {
                for (int c = 0; c < model->columnCount(); ++c) {
                    const QModelIndex index = model->index(r, c);
                    add(view->viewport(), view->visualRect(index).adjusted(1, 1, -1, -1),
                        index.data(Qt::DisplayRole).toString());
                }
            }
        } else if (const auto* browser = qobject_cast<const QTextBrowser*>(widget)) {
            // Block by block, so that a link in its own paragraph is measured on its own.
            const QTextDocument* document = browser->document();
            const QPoint scrolled(browser->horizontalScrollBar()->value(),
                                  browser->verticalScrollBar()->value());
            for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
                const QRect rect =
                    document->documentLayout()->blockBoundingRect(block).toAlignedRect().translated(
                        -scrolled);
                add(browser->viewport(), rect, block.text());
            }
        } else if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
            const QString shown = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
            if (edit->echoMode() == QLineEdit::Normal)
                add(edit, edit->rect().adjusted(4, 4, -4, -4), shown);
        } else if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
            if (!combo->isEditable())
                add(combo, combo->rect().adjusted(4, 4, -28, -4), combo->currentText());
        } else if (const auto* bar = qobject_cast<const QProgressBar*>(widget)) {
            if (bar->isTextVisible())
                add(bar, bar->rect(), bar->text());
        }
    }
    return samples;
}

// What shows behind the widgets of each scroll area in `top` where nothing is drawn on top:
// it must be the page's own `page` colour, not a band of another grey. One line per scroll
// area where more than a few such pixels differ.
inline QStringList bands_behind_scrolling(const QWidget* top, const QImage& image,
                                          const QColor& page) {
    QStringList found;
    for (const QScrollArea* area : top->findChildren<QScrollArea*>()) {
        const QWidget* content = area->widget();
        // The navigation column has a colour of its own.
        if (!content || !seen_in(area->viewport(), top) ||
            area->parentWidget()->objectName() == QLatin1String("nav"))
            continue;
        const QRect view = visible_area(area->viewport(), top);
        std::vector<bool> covered(size_t(view.width()) * size_t(view.height()), false);
        for (const QWidget* child : content->findChildren<QWidget*>()) {
            // Plain holders of a row draw nothing themselves.
            const bool holder = QByteArray(child->metaObject()->className()) == "QWidget" &&
                                child->objectName().isEmpty();
            if (holder || !seen_in(child, top))
                continue;
            const QRect rect = visible_area(child, top).translated(-view.topLeft());
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                for (int x = rect.left(); x <= rect.right(); ++x)
                    covered[size_t(y) * size_t(view.width()) + size_t(x)] = true;
        }
        int differing = 0;
        QRgb seen = 0;
        for (int y = 0; y < view.height(); ++y) {
            for (int x = 0; x < view.width(); ++x) {
                const QRgb pixel = image.pixel(view.left() + x, view.top() + y) | 0xff000000u;
                const bool drawn_on = covered[size_t(y) * size_t(view.width()) + size_t(x)];
                if (!drawn_on && pixel != page.rgb()) {
                    ++differing;
                    seen = pixel;
                }
            }
        }
        if (differing > 16)
            found << QStringLiteral("band of %1 behind %2 (%3 pixels, the page is %4)")
                         .arg(QColor(seen).name(), name_of(content, {}))
                         .arg(differing)
                         .arg(page.name());
    }
    return found;
}

// Primary buttons of `top` the user would have to scroll to, or that hang off its edge.
inline QStringList primary_out_of_view(const QWidget* top) {
    QStringList found;
    for (const QPushButton* button : top->findChildren<QPushButton*>()) {
        if (button->objectName() != "primary" || !button->isVisibleTo(top))
            continue;
        if (visible_area(button, top) != area_in(button, top, button->rect()))
            found << name_of(button, button->text()) + ": not wholly in view";
    }
    return found;
}

// Spin boxes in `top` whose arrows are not drawn as arrows: in each arrow button, what stands
// out from the button (3:1, as for any control) must be at least 5 px wide and 3 px high,
// not a flat line.
inline QStringList flat_arrows(const QWidget* top, const QImage& image) {
    QStringList found;
    for (const QAbstractSpinBox* spin : top->findChildren<QAbstractSpinBox*>()) {
        if (!seen_in(spin, top) || spin->buttonSymbols() == QAbstractSpinBox::NoButtons)
            continue;
        QStyleOptionSpinBox option;
        option.initFrom(spin);
        option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
        option.buttonSymbols = spin->buttonSymbols();
        option.frame = spin->hasFrame();
        for (const auto control : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
            const QRect button =
                spin->style()->subControlRect(QStyle::CC_SpinBox, &option, control, spin);
            // Inside the button's own edges, which the style may draw as lines; a button
            // scrolled partly out of view is judged where it is seen whole.
            const QRect inside = area_in(spin, top, button.adjusted(2, 2, -2, -2));
            if (!visible_area(spin, top).contains(inside))
                continue;
            const std::optional<TextSample> mode = sample_text(image, inside, {});
            const QColor background =
                mode ? mode->background : QColor(image.pixel(inside.center()));
            QRect shape;
            for (int y = inside.top(); y <= inside.bottom(); ++y)
                for (int x = inside.left(); x <= inside.right(); ++x)
                    if (contrast(QColor(image.pixel(x, y)), background) >= 3.0)
                        shape |= QRect(x, y, 1, 1);
            if (shape.width() < 5 || shape.height() < 3)
                found << name_of(spin, spin->text()) +
                             QStringLiteral(": %1 arrow drawn %2×%3")
                                 .arg(control == QStyle::SC_SpinBoxUp ? "up" : "down")
                                 .arg(shape.width())
                                 .arg(shape.height());
        }
    }
    return found;
}

// The widget a scroll area moves about behind its viewport.
inline bool scrolled_content(const QWidget* widget) {
    const QWidget* viewport = widget->parentWidget();
    const auto* area =
        viewport ? qobject_cast<const QAbstractScrollArea*>(viewport->parentWidget()) : nullptr;
    return area && area->viewport() == viewport;
}

// Everything in `top` that is squeezed below the size its text asks for, or cut off by the
// widget that holds it; what lies beyond a scroll area's edge is scrolled to, not cut off.
inline QStringList squeezed_widgets(const QWidget* top) {
    QStringList found;
    auto size_text = [](QSize s) { return QStringLiteral("%1×%2").arg(s.width()).arg(s.height()); };
    for (const QWidget* widget : top->findChildren<QWidget*>()) {
        if (!seen_in(widget, top))
            continue;
        QString text;
        QSize needed;
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            if (label->text().isEmpty())
                continue;
            text = label->text();
            needed = label->wordWrap() ? QSize(label->minimumSizeHint().width(),
                                               label->heightForWidth(label->width()))
                                       : label->sizeHint();
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            if (button->text().isEmpty() || qobject_cast<const QTabBar*>(widget->parentWidget()))
                continue;
            text = button->text();
            needed = button->sizeHint();
        } else if (qobject_cast<const QLineEdit*>(widget) &&
                   !qobject_cast<const QAbstractSpinBox*>(widget->parentWidget()) &&
                   !qobject_cast<const QComboBox*>(widget->parentWidget())) {
            text = static_cast<const QLineEdit*>(widget)->text();
            needed = QSize(0, widget->sizeHint().height());
        } else if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(widget)) {
            text = spin->text();
            needed = widget->minimumSizeHint();
        } else if (qobject_cast<const QComboBox*>(widget)) {
            text = static_cast<const QComboBox*>(widget)->currentText();
            needed = QSize(0, widget->minimumSizeHint().height());
        } else {
            continue;
        }
        const QSize has = widget->size();
        if (has.width() < needed.width() || has.height() < needed.height())
            found << name_of(widget, text) + ": " + size_text(has) + " < " + size_text(needed);

        // Cut off by a holder that does not scroll.
        const QRect rect = area_in(widget, top, widget->rect());
        bool scrolled = false;
        for (const QWidget* up = widget->parentWidget(); up && up != top; up = up->parentWidget()) {
            if (!area_in(up, top, up->rect()).contains(rect)) {
                found << name_of(widget, text) + ": cut off by " + name_of(up, {}) +
                             QStringLiteral(" %1,%2 %3x%4 in %5x%6 hint %7 min %8")
                                 .arg(widget->x())
                                 .arg(widget->y())
                                 .arg(widget->width())
                                 .arg(widget->height())
                                 .arg(up->width())
                                 .arg(up->height())
                                 .arg(up->sizeHint().height())
                                 .arg(up->minimumSizeHint().height());
                break;
            }
            if (scrolled_content(up)) {
                scrolled = true;
                break;
            }
        }
        if (!scrolled && !QRect(QPoint(), top->size()).contains(rect))
            found << name_of(widget, text) + ": cut off by the window";
    }
    // Content wider than an area that only scrolls up and down is cut at its right edge.
    for (const QScrollArea* area : top->findChildren<QScrollArea*>()) {
        const QWidget* content = area->widget();
        if (content && seen_in(area->viewport(), top) &&
            area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff &&
            content->width() > area->viewport()->width())
            found << name_of(content, {}) + QStringLiteral(": %1 px wide in a %2 px scroll area")
                                                .arg(content->width())
                                                .arg(area->viewport()->width());
    }
    return found;
}

// Tables of `top` that a person cannot read a list in: one that scrolls inside a page that
// scrolls too (two scroll bars, the table cut mid-row), or one left room for fewer than `lines`
// whole lines below its heading. A table is judged by the lines it has room for, whatever it
// holds.
inline QStringList cramped_tables(const QWidget* top, int lines) {
    QStringList found;
    for (const QTableView* table : top->findChildren<QTableView*>()) {
        if (!seen_in(table, top))
            continue;
        const QString what =
            name_of(table, table->model() && table->model()->columnCount() > 0
                               ? table->model()->headerData(0, Qt::Horizontal).toString()
                               : QString());
        for (const QWidget* up = table->parentWidget(); up && up != top; up = up->parentWidget()) {
            const auto* area = qobject_cast<const QScrollArea*>(up);
            if (area && area->widget() && area->widget()->height() > area->viewport()->height()) {
                found << what + ": scrolls inside a page that scrolls";
                break;
            }
        }
        const int row = table->verticalHeader()->defaultSectionSize();
        const int room = visible_area(table->viewport(), top).height();
        if (row > 0 && room / row < lines)
            found << what + QStringLiteral(": room for %1 whole lines, fewer than %2")
                                .arg(room / row)
                                .arg(lines);
    }
    return found;
}

// Controls of `top` that Tab reaches but whose focus does not show: focusing one must change at
// least half the length of its outline by 3:1 or more, the contrast a control's parts need.
// Each control is judged once, wholly in view; `judged` remembers which were.
inline QStringList unseen_focus(QWidget* top, QSet<const QWidget*>& judged) {
    QStringList found;
    top->activateWindow();
    for (QWidget* widget : top->findChildren<QWidget*>()) {
        if (!(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy() ||
            !widget->isEnabled() || !seen_in(widget, top))
            continue;
        // A spin box's or combo box's text field shows its focus on the box.
        QWidget* shown = widget;
        if (qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) ||
            qobject_cast<QComboBox*>(widget->parentWidget()))
            shown = widget->parentWidget();
        const auto* caption = qobject_cast<const QAbstractButton*>(shown);
        const QString what = name_of(shown, caption ? caption->text() : QString());
        const QRect whole = area_in(shown, top, shown->rect());
        if (judged.contains(shown) || visible_area(shown, top) != whole)
            continue;
        judged.insert(shown);
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
        QApplication::processEvents();
        const QImage plain = top->grab(whole).toImage();
        widget->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        if (!widget->hasFocus()) {
            found << what + ": takes no focus";
            continue;
        }
        const QImage focused = top->grab(whole).toImage();
        int changed = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                changed += contrast(QColor(plain.pixel(x, y)), QColor(focused.pixel(x, y))) >= 3.0;
        const int half_outline = shown->width() + shown->height();
        if (changed < half_outline)
            found << what + QStringLiteral(": focus changes %1 px by 3:1, fewer than %2")
                                .arg(changed)
                                .arg(half_outline);
    }
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    return found;
}

}  // namespace tellvane::testing
