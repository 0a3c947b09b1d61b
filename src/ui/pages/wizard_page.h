#pragma once

#include "content/csv_import.h"
#include "content/record.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace tellvane {

class Window;

// The four-step preparation of a campaign that does not exist yet, and its saved draft.
class WizardPage : public QObject {
  public:
    explicit WizardPage(Window& window);

    void build_wizard();
    void restore_draft();
    void save_draft();
    void new_campaign();

    std::vector<CsvRow> rows;
    std::vector<Record> records;
    QStringList columns;
    QString csv_path;
    QString template_path;
    QString template_text;
    bool ignore_invalid_send_date = false;
    int preview_index = 0;
    // The user already chose to create a new campaign despite an unfinished one.
    bool unfinished_override = false;

  private:
    Window& window_;
};

}  // namespace tellvane
