/*
 * Edits the tempo and the sending hours of an existing campaign. The constructor fills the fields
 * from the campaign's schedule, `schedule()` turns them back into a `Schedule`, and `save()`
 * stores that and resets the worker's next time. Closing without saving changes nothing, because
 * the store is written in `save()` alone.
 */
#include "ui/dialogs/schedule_editor_dialog.h"

#include "sending/worker.h"
#include "storage/store.h"
#include "ui/contain.h"
#include "ui/widgets.h"
#include "ui/window.h"
#include "ui/zone_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace tellvane {

namespace {

// The position is the day number used in `Schedule::days`, counted from Monday as 0: a schedule
// with days 0 and 4 ticks "Pn" and "Pt".
const char* const DAY_NAMES[7] = {"Pn", "Wt", "Śr", "Cz", "Pt", "So", "Nd"};
const QString TIME_FORMAT = QStringLiteral("HH:mm");

QSpinBox* spin_box(int minimum, int maximum, int value) {
    auto* box = new QSpinBox;
    // The range is set first, as a new spin box would limit the value to 99. A value outside the
    // range is moved to its nearer end: a stored 5000 per hour appears, and would be saved, as
    // 1000.
    box->setRange(minimum, maximum);
    box->setValue(value);
    return box;
}

QTimeEdit* time_edit(const QString& value) {
    auto* edit = new QTimeEdit;
    edit->setDisplayFormat(TIME_FORMAT);
    const QTime time = QTime::fromString(value, TIME_FORMAT);
    // A text that is no valid time, such as "24:00", is shown as 00:00.
    edit->setTime(time.isValid() ? time : QTime(0, 0));
    return edit;
}

}  // namespace

ScheduleEditorDialog::ScheduleEditorDialog(Window& window, const Campaign& campaign)
    : QDialog(&window), window_(window), campaign_(campaign) {
    setWindowTitle("Zmień tempo i harmonogram");
    setModal(true);
    const Schedule& current = campaign.schedule;

    hourly = spin_box(1, 1000, current.hourly);
    daily = spin_box(1, 10000, current.daily);
    start = time_edit(current.start);
    end = time_edit(current.end);
    auto* day_row = new QWidget;
    auto* day_layout = new QHBoxLayout(day_row);
    day_layout->setContentsMargins(0, 0, 0, 0);
    for (int d = 0; d < 7; ++d) {
        days[size_t(d)] = new QCheckBox(QString::fromUtf8(DAY_NAMES[d]));
        // Never narrower than its text, which a check box would otherwise give up first.
        days[size_t(d)]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        days[size_t(d)]->setChecked(std::find(current.days.begin(), current.days.end(), d) !=
                                    current.days.end());
        day_layout->addWidget(days[size_t(d)]);
    }
    day_layout->addStretch();
    zone = zone_box(current.zone);

    auto* form = new QFormLayout;
    form->addRow("Wiadomości na godzinę", hourly);
    form->addRow("Maksymalnie dziennie", daily);
    form->addRow("Godziny wysyłki", row({start, label("–", {}, false), end, nullptr}));
    form->addRow("Dni tygodnia", day_row);
    form->addRow("Strefa czasu", zone);

    auto* buttons = new QDialogButtonBox;
    save_button = buttons->addButton("Zapisz zmiany", QDialogButtonBox::AcceptRole);
    cancel_button = buttons->addButton("Anuluj", QDialogButtonBox::RejectRole);
    // `save()` guards the store update but not the closing after it; `contain` keeps any exception
    // from there out of the event loop.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { contain([this] { save(); }); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(14);
    layout->addWidget(
        label("Zmiany dotyczą tej samej kampanii. Wysłane wiadomości i pozycja "
              "kolejki pozostaną zachowane.",
              "notice"));
    layout->addLayout(form);
    layout->addWidget(buttons);
    fit_dialog(*this, QSize(560, 0));
}

Schedule ScheduleEditorDialog::schedule() const {
    Schedule result;
    result.hourly = hourly->value();
    result.daily = daily->value();
    result.start = start->time().toString(TIME_FORMAT);
    result.end = end->time().toString(TIME_FORMAT);
    // Drops any days a new `Schedule` starts with, so the list holds just the ticked ones, in
    // ascending order.
    result.days.clear();
    for (int d = 0; d < 7; ++d) {
        if (days[size_t(d)]->isChecked())
            result.days.push_back(d);
    }
    result.zone = zone->currentText().trimmed();
    // The dialog has no field for the jitter; without this line, saving would replace the
    // campaign's value with the default.
    result.jitter = campaign_.schedule.jitter;
    return result;
}

void ScheduleEditorDialog::save() {
    const bool saved = window_.guard([this] {
        window_.store.update_schedule(campaign_.id, schedule());
        // Comes after the update, so a failed save leaves the worker's time as it was, while a
        // successful one discards the time set under the old schedule.
        window_.worker.next_at.store(0);
    });
    // After a failure the dialog stays open with the entered values, ready for another try.
    if (saved)
        accept();
}

}  // namespace tellvane
