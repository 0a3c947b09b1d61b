#pragma once

#include "storage/attempt.h"

#include <QObject>

#include <optional>
#include <vector>

class QComboBox;
class QTableWidget;

namespace tellvane {

class Window;

// The position of "Niepewne" in the history's filter.
inline constexpr int UNCERTAIN_FILTER = 2;

// The latest send attempts, where the user settles an attempt of unknown outcome and may reset
// the whole history.
class HistoryPage : public QObject {
  public:
    explicit HistoryPage(Window& window);

    void build_history();
    void refresh_history();
    // Settles the selected uncertain attempt with what the user found in the sent folder.
    void resolve(bool was_sent);
    // Forgets every attempt after a question and a typed word.
    void reset_send_history();

    // The attempts that pass the filter, in table order: a row index is an index here.
    std::vector<Attempt> history_list;
    QComboBox* filter = nullptr;
    QTableWidget* history_table = nullptr;

  private:
    bool work_under_way() const;
    // The attempt of the selected row, when a row is selected.
    std::optional<qint64> selected_attempt() const;

    Window& window_;
};

}  // namespace tellvane
