#pragma once

#include "storage/inbox.h"

#include <QObject>

#include <vector>

class QLineEdit;
class QTableWidget;

namespace tellvane {

class Window;

// The one shared list of addresses and domains that never receive mail, each entry with where it
// came from (by hand, an import, or what the mailbox received) and when.
class SuppressPage : public QObject {
  public:
    explicit SuppressPage(Window& window);

    void build_suppress();
    void refresh_suppress();
    void add_suppression();
    void import_suppressions();
    void remove_suppression();
    // Shows only the entries whose pattern, origin or reason contains the search text, in any
    // letter case.
    void filter_suppressions();

    QLineEdit* entry = nullptr;
    QLineEdit* search = nullptr;
    QTableWidget* patterns = nullptr;
    // The entries in table order: a row index is an index here.
    std::vector<SuppressionEntry> entries;

  private:
    Window& window_;
};

}  // namespace tellvane
