#pragma once

#include "storage/campaign.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimeEdit;

namespace tellvane {

class Window;

// Changes the pace and the sending window of a campaign that is not running. The campaign
// keeps its queue, its progress and its state; only "Zapisz zmiany" writes, and a refusal keeps
// the dialog open with the user's entries.
class ScheduleEditorDialog : public QDialog {
  public:
    ScheduleEditorDialog(Window& window, const Campaign& campaign);

    // The schedule the fields describe; jitter is kept from the campaign's own.
    Schedule schedule() const;
    // Validates and stores the fields' schedule; closes the dialog as accepted on success.
    void save();

    QSpinBox* hourly = nullptr;
    QSpinBox* daily = nullptr;
    QTimeEdit* start = nullptr;
    QTimeEdit* end = nullptr;
    std::array<QCheckBox*, 7> days{};
    QComboBox* zone = nullptr;
    QPushButton* save_button = nullptr;
    QPushButton* cancel_button = nullptr;

  private:
    Window& window_;
    const Campaign campaign_;
};

}  // namespace tellvane
