#include "ui/pages/suppress_page.h"

#include "storage/store.h"
#include "ui/contain.h"
#include "ui/pages/suppression_file.h"
#include "ui/prompts.h"
#include "ui/widgets.h"
#include "ui/window.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tellvane {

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
    patterns = new QListWidget;
    layout->addWidget(patterns, 1);
    layout->addWidget(
        row({label("Domena wyklucza wszystkie adresy dokładnie w tej domenie.", "muted"), nullptr,
             button("Usuń zaznaczone", [this] { remove_suppression(); })}));
}

void SuppressPage::refresh_suppress() {
    patterns->clear();
    patterns->addItems(window_.store.suppressions());
    filter_suppressions();
}

void SuppressPage::filter_suppressions() {
    const QString wanted = search->text().trimmed();
    for (int i = 0; i < patterns->count(); ++i) {
        QListWidgetItem* item = patterns->item(i);
        const bool hidden = !item->text().contains(wanted, Qt::CaseInsensitive);
        item->setHidden(hidden);
        // "Usuń zaznaczone" must never remove an entry the user can no longer see.
        if (hidden && item->isSelected())
            patterns->clearSelection();
    }
}

void SuppressPage::add_suppression() {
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
    window_.guard([&] {
        const SuppressionImport list = read_suppression_list(path);
        if (!window_.confirm(suppression_import_question(list)))
            return;
        window_.store.suppress_all(list.patterns);
        refresh_suppress();
    });
}

void SuppressPage::remove_suppression() {
    QListWidgetItem* item = patterns->currentItem();
    if (!item || !item->isSelected())
        return;
    const QString pattern = item->text();
    if (!window_.confirm(QStringLiteral("Usunąć wykluczenie %1? Oczekujące wiadomości do tego "
                                        "odbiorcy znów będą dozwolone.")
                             .arg(pattern)))
        return;
    window_.store.unsuppress(pattern);
    refresh_suppress();
}

}  // namespace tellvane
