#include "ui/pages/suppress_page.h"

#include "storage/store.h"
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
    entry->setPlaceholderText("jan.kowalski@firma.pl lub *@firma.pl");
    layout->addWidget(row({entry,
                           button(
                               "Dodaj", [this] { add_suppression(); }, true),
                           button("Importuj listę", [this] { import_suppressions(); })}));
    patterns = new QListWidget;
    layout->addWidget(patterns, 1);
    layout->addWidget(
        row({label("Domena wyklucza wszystkie adresy dokładnie w tej domenie.", "muted"), nullptr,
             button("Usuń zaznaczone", [this] { remove_suppression(); })}));
}

void SuppressPage::refresh_suppress() {
    patterns->clear();
    patterns->addItems(window_.store.suppressions());
}

void SuppressPage::add_suppression() {
    const bool added = window_.guard([this] { window_.store.suppress(entry->text()); });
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
