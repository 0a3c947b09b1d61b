/*
 * Shows and edits the shared exclusion list. build_suppress creates the widgets and has to run
 * before the other methods, which use them. Adding, importing and removing change the store first
 * and then call refresh_suppress, which reads the whole list again, refills `entries` and the
 * table, and applies the search anew. A table row finds its entry by its number, so the table and
 * `entries` have to be filled together and in the same order.
 */
#include "ui/pages/suppress_page.h"

#include "storage/store.h"
#include "ui/contain.h"
#include "ui/pages/display_time.h"
#include "ui/pages/suppression_file.h"
#include "ui/prompts.h"
#include "ui/widgets.h"
#include "ui/window.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace tellvane {

namespace {

// The entries of one import share their time, and each conversion to local time asks the
// system for its zone again: 10,000 imported addresses are one conversion, not 10,000.
class AddedTimes {
  public:
    // The cache key is the whole second: 1700000000.2 and 1700000000.9 share one text. The text
    // shows only minutes, so the dropped fraction is not missed.
    QString text(double created) {
        // A zero or negative time leaves the cell empty instead of showing a date around 1970.
        if (created <= 0)
            return {};
        const auto second = static_cast<qint64>(std::floor(created));
        auto known = texts_.constFind(second);
        if (known == texts_.cend())
            known = texts_.insert(second, local_time_text(created, "dd.MM.yyyy HH:mm"));
        return *known;
    }

  private:
    QHash<qint64, QString> texts_;
};

}  // namespace

// The window is also the Qt parent, so it deletes the page.
SuppressPage::SuppressPage(Window& window) : QObject(&window), window_(window) {}

void SuppressPage::build_suppress() {
    QVBoxLayout* layout = window_.page(
        "suppress", "Lista wykluczeń",
        "Ta wspólna lista jest sprawdzana bezpośrednio przed każdą wysyłką, także testową.");
    entry = new QLineEdit;
    entry->setPlaceholderText("jan.kowalski@firma.pl lub firma.pl");
    connect(entry, &QLineEdit::returnPressed, this,
            [this] { contain([this] { add_suppression(); }); });
    layout->addWidget(row({entry,
                           button(
                               "Dodaj", [this] { add_suppression(); }, true),
                           button("Importuj listę", [this] { import_suppressions(); })}));
    search = new QLineEdit;
    search->setPlaceholderText("Szukaj na liście…");
    search->setClearButtonEnabled(true);
    connect(search, &QLineEdit::textChanged, this, [this] { filter_suppressions(); });
    layout->addWidget(search);
    patterns = table({"Wpis", "Pochodzenie", "Dodano", "Powód"},
                     {Column::address, Column::fit, Column::fit, Column::wide});
    layout->addWidget(patterns, 1);
    // The note takes the row's free room, so that it wraps only when the window is narrow.
    QLabel* domain_note =
        label("Domena wyklucza wszystkie adresy dokładnie w tej domenie.", "muted");
    QWidget* actions =
        row({domain_note, button("Usuń zaznaczone", [this] { remove_suppression(); })});
    // The cast is unchecked: it relies on row() giving its widget a QHBoxLayout.
    static_cast<QHBoxLayout*>(actions->layout())->setStretchFactor(domain_note, 1);
    layout->addWidget(actions);
}

void SuppressPage::refresh_suppress() {
    entries = window_.store.suppression_entries();
    QList<QStringList> rows;
    rows.reserve(static_cast<qsizetype>(entries.size()));
    // The cache lives for one refresh, so a changed system time zone shows at the next one.
    AddedTimes added;
    for (const SuppressionEntry& e : entries)
        rows.append({e.pattern, e.origin, added.text(e.created), e.reason});
    // The list changes under the selection (an import, a removal): nothing stays selected.
    patterns->clearSelection();
    // Clearing the selection keeps the current cell, and remove_suppression starts from the
    // current row, so that is reset too.
    patterns->setCurrentCell(-1, -1);
    fill_table(patterns, rows);
    // Hidden flags belong to row positions, which may now hold other entries, so they are worked
    // out again.
    filter_suppressions();
}

void SuppressPage::filter_suppressions() {
    // An empty search is contained in every text, so it shows all rows.
    const QString wanted = search->text().trimmed();
    for (int r = 0; r < patterns->rowCount(); ++r) {
        const SuppressionEntry& e = entries[std::size_t(r)];
        const bool hidden = !e.pattern.contains(wanted, Qt::CaseInsensitive) &&
                            !e.origin.contains(wanted, Qt::CaseInsensitive) &&
                            !e.reason.contains(wanted, Qt::CaseInsensitive);
        patterns->setRowHidden(r, hidden);
        // "Usuń zaznaczone" must never remove an entry the user can no longer see.
        if (hidden && patterns->selectionModel()->isRowSelected(r, QModelIndex()))
            patterns->clearSelection();
    }
}

void SuppressPage::add_suppression() {
    // Text that is no valid pattern throws inside the guard. On failure the typed text stays in
    // the field to be corrected.
    const bool added =
        window_.guard([this] { window_.store.suppress(suppression_entry(entry->text())); });
    if (!added)
        return;
    entry->clear();
    refresh_suppress();
}

void SuppressPage::import_suppressions() {
    const QString path =
        window_.prompts().open_file(&window_, "Import wykluczeń", "Lista (*.txt *.csv)");
    if (path.isEmpty())
        return;
    // The whole file is parsed before the question, so a file that cannot be read or a refusal
    // leaves the store as it was.
    window_.guard([&] {
        const SuppressionImport list = read_suppression_list(path);
        if (!window_.confirm(suppression_import_question(list)))
            return;
        window_.store.suppress_all(list.patterns);
        refresh_suppress();
    });
}

void SuppressPage::remove_suppression() {
    const int r = patterns->currentRow();
    // The current row can outlive the selection, since the filter clears only the selection.
    // Removal therefore needs a current row that is visible and selected; with no current cell the
    // row is -1.
    if (r < 0 || r >= static_cast<int>(entries.size()) || patterns->isRowHidden(r) ||
        !patterns->selectionModel()->isRowSelected(r, QModelIndex()))
        return;
    // A copy, so the entry named in the question is the one removed even if `entries` is refilled
    // meanwhile. The local name hides the input field `entry`.
    const SuppressionEntry entry = entries[std::size_t(r)];
    QString question = QStringLiteral(
                           "Usunąć wykluczenie %1? Oczekujące wiadomości do tego odbiorcy znów "
                           "będą dozwolone.")
                           .arg(entry.pattern);
    if (automatic_origin(entry.origin))
        question += QStringLiteral(
                        "\n\nTo wykluczenie dodał program po odczytaniu skrzynki (%1). "
                        "Zapamiętamy usunięcie: ta sama wiadomość nie doda go ponownie.")
                        .arg(entry.origin);
    if (!window_.confirm(question))
        return;
    window_.store.unsuppress(entry.pattern);
    refresh_suppress();
}

}  // namespace tellvane
