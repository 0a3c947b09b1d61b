#include "ui/pages/history_page.h"

#include "core/plural.h"
#include "sending/worker.h"
#include "storage/store.h"
#include "ui/contain.h"
#include "ui/pages/display_time.h"
#include "ui/prompts.h"
#include "ui/status.h"
#include "ui/widgets.h"
#include "ui/window.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tellvane {

namespace {

constexpr int HISTORY_LIMIT = 5000;

// Filter entries by position: all, tests, unknown outcome, errors.
bool passes(int filter, const Attempt& attempt) {
    switch (filter) {
        case 1:
            return attempt.kind == u"test";
        case UNCERTAIN_FILTER:
            return attempt.status == u"uncertain";
        case 3:
            return attempt.status == u"failed" || attempt.status == u"auth" ||
                   attempt.status == u"retry";
        default:
            return true;
    }
}

}  // namespace

HistoryPage::HistoryPage(Window& window) : QObject(&window), window_(window) {}

void HistoryPage::build_history() {
    QVBoxLayout* layout = window_.page(
        "history", "Historia wysyłki",
        "Wynik „przyjęta przez dostawcę” nie potwierdza dostarczenia do skrzynki odbiorcy. "
        "Testy są oznaczone osobno.");
    filter = new QComboBox;
    filter->addItems({"Wszystkie", "Testy", "Niepewne", "Błędy"});
    connect(filter, &QComboBox::currentIndexChanged, this,
            [this] { contain([this] { refresh_history(); }); });
    // The list and what to check before settling scroll on a short window; the actions stay.
    auto [body, body_layout] = column();
    body_layout->addWidget(
        row({filter, nullptr, button("Odśwież", [this] { refresh_history(); })}));
    history_table = table({"Data", "Rodzaj", "Kampania", "Odbiorca", "Temat", "Wynik", "Uwagi"},
                          {Column::fit, Column::fit, Column::wide, Column::address, Column::wide,
                           Column::fit, Column::wide});
    keep_lines(*history_table, 3);
    body_layout->addWidget(history_table, 1);
    body_layout->addWidget(
        label("Przy nieznanym wyniku sprawdź folder Wysłane / panel dostawcy oraz "
              "temat i adres. Dopiero potem wybierz rozstrzygnięcie. Pokazujemy "
              "5000 ostatnich prób.",
              "warning"));
    layout->addWidget(vertical_scroll(body), 1);
    layout->addWidget(row({button("Sprawdziłem: wysłano", [this] { resolve(true); }),
                           button("Sprawdziłem: nie wysłano", [this] { resolve(false); }), nullptr,
                           button("Resetuj historię wysyłki…", [this] { reset_send_history(); })}));
}

std::optional<qint64> HistoryPage::selected_attempt() const {
    const int current = history_table->currentRow();
    if (current < 0 || current >= static_cast<int>(history_list.size()) ||
        !history_table->selectionModel()->isRowSelected(current, QModelIndex()))
        return std::nullopt;
    return history_list[size_t(current)].id;
}

void HistoryPage::refresh_history() {
    // Rows move whenever a new attempt arrives or the filter changes; the selection follows
    // the attempt, since settling the wrong one could send a message twice.
    const std::optional<qint64> chosen_attempt = selected_attempt();
    std::vector<Attempt> attempts = window_.store.history(HISTORY_LIMIT);
    const int chosen = filter->currentIndex();
    std::erase_if(attempts, [chosen](const Attempt& a) { return !passes(chosen, a); });
    history_list = std::move(attempts);

    QList<QStringList> rows;
    rows.reserve(static_cast<qsizetype>(history_list.size()));
    for (const Attempt& a : history_list) {
        rows.append({local_time_text(a.started, "dd.MM HH:mm:ss"),
                     a.kind == u"test" ? QStringLiteral("Test") : QStringLiteral("Kampania"),
                     a.campaign, a.recipient, a.subject, status_label(a.status), a.reason});
    }
    fill_table(history_table, rows);

    const auto kept = std::find_if(history_list.begin(), history_list.end(), [&](const Attempt& a) {
        return chosen_attempt && a.id == *chosen_attempt;
    });
    if (kept == history_list.end()) {
        history_table->clearSelection();
        return;
    }
    history_table->selectRow(static_cast<int>(kept - history_list.begin()));
}

void HistoryPage::resolve(bool was_sent) {
    const int current = history_table->currentRow();
    const bool selected =
        current >= 0 && history_table->selectionModel()->isRowSelected(current, QModelIndex());
    if (!selected || current >= static_cast<int>(history_list.size())) {
        window_.error("Zaznacz próbę w tabeli.");
        return;
    }
    const Attempt attempt = history_list[size_t(current)];
    if (attempt.status != u"uncertain") {
        window_.error("Ręcznie rozstrzygamy tylko próby z nieznanym wynikiem.");
        return;
    }
    const QString consequence =
        was_sent ? QStringLiteral("Oznaczymy ją jako wysłaną.")
                 : QStringLiteral(
                       "Właściwa wiadomość wróci do kolejki. Błędna decyzja może "
                       "spowodować duplikat.");
    if (!window_.confirm(
            QStringLiteral("Potwierdzasz sprawdzenie wiadomości do %1?\n").arg(attempt.recipient) +
            consequence))
        return;
    window_.guard([&] { window_.store.resolve(attempt.id, was_sent); });
    refresh_history();
}

bool HistoryPage::work_under_way() const {
    const bool job_running = std::any_of(window_.jobs.begin(), window_.jobs.end(),
                                         [](const Job& job) { return !job.ended(); });
    return job_running || window_.worker.busy.load() || window_.store.active().has_value();
}

void HistoryPage::reset_send_history() {
    if (work_under_way()) {
        window_.error("Najpierw wstrzymaj kampanię i poczekaj na zakończenie bieżącej operacji.");
        return;
    }
    if (!window_.confirm(
            "UWAGA: reset historii usuwa ochronę przed duplikatami wynikającą z wcześniejszych "
            "wysyłek. Po resecie ta sama wiadomość może zostać wysłana ponownie. Kampanie z listy "
            "nie zostaną usunięte.\n\nCzy chcesz przejść do ostatniego potwierdzenia?"))
        return;
    const std::optional<QString> typed = window_.prompts().text_input(
        &window_, "Potwierdź reset historii", "Wpisz RESETUJ, aby usunąć historię wysyłki:", {});
    if (!typed || typed->trimmed().toUpper() != u"RESETUJ") {
        window_.info("Historia nie została zresetowana.");
        return;
    }
    const std::optional<HistoryReset> reset =
        window_.guard([this] { return window_.store.reset_send_history(); });
    if (!reset)
        return;
    window_.worker.reclaim_wanted = true;
    refresh_history();
    window_.info(QStringLiteral("Historia wysyłki została zresetowana (%1). Ochrona przed "
                                "duplikatami zaczyna się od nowa.")
                     .arg(count_of(reset->attempts, u"próba", u"próby", u"prób")));
}

}  // namespace tellvane
