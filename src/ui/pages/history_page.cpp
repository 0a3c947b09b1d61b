/*
 * Merges send attempts and received inbox events into one table, newest first, and lets the user
 * settle uncertain attempts, read received messages or reset the history. build_history must run
 * first, as the other methods use its widgets. refresh_history reads the store, applies the kind
 * and campaign filters and replaces history_list and the table rows together, so a row number is
 * an index into the list. The actions on a row start from selected_row and check whether it holds
 * an attempt or an event.
 */
#include "ui/pages/history_page.h"

#include "core/plural.h"
#include "sending/worker.h"
#include "storage/store.h"
#include "ui/contain.h"
#include "ui/dialogs/received_message_dialog.h"
#include "ui/inbox_labels.h"
#include "ui/pages/display_time.h"
#include "ui/prompts.h"
#include "ui/status.h"
#include "ui/widgets.h"
#include "ui/window.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tellvane {

namespace {

// Passed to the attempts' and the events' query separately, so the merged list can hold up to
// twice as many rows. The label in build_history repeats the number in words for the user and has
// to change with it.
constexpr int HISTORY_LIMIT = 5000;

const QString SELECT_ATTEMPT = QStringLiteral("Zaznacz próbę w tabeli.");
const QString SELECT_RECEIVED =
    QStringLiteral("Zaznacz w tabeli odbicie, wypisanie, skargę albo odpowiedź.");

// The attempts' filter entries by position: all, tests, unknown outcome, errors; the entries
// after them keep only what came back.
bool attempt_passes(int filter, const Attempt& attempt) {
    // The cases are positions in the combo box filled in build_history, so inserting an entry
    // there shifts them.
    switch (filter) {
        case 0:
            return true;
        case 1:
            return attempt.kind == u"test";
        case UNCERTAIN_FILTER:
            return attempt.status == u"uncertain";
        // The errors entry also covers attempts with the status "auth" or "retry", not just
        // "failed".
        case 3:
            return attempt.status == u"failed" || attempt.status == u"auth" ||
                   attempt.status == u"retry";
        default:
            return false;
    }
}

// Entry 0 is tested first, so inbox_filter_kinds is not asked with a negative position. From
// BOUNCE_FILTER on, the difference counts the inbox filters from zero.
bool event_passes(int filter, const InboxEvent& event) {
    return filter == 0 || inbox_filter_kinds(filter - BOUNCE_FILTER).contains(event.kind);
}

// Together with shows_events this decides which store queries run at all. Only entry 0 needs both;
// the test, uncertain and error entries read attempts alone.
bool shows_attempts(int filter) {
    return filter < BOUNCE_FILTER;
}

bool shows_events(int filter) {
    return filter == 0 || filter >= BOUNCE_FILTER;
}

// The cells follow the header order of build_history for both sorts of row.
QStringList line_of(const HistoryRow& row) {
    if (const auto& a = row.attempt)
        return {local_time_text(a->started, "dd.MM HH:mm:ss"),
                a->kind == u"test" ? QStringLiteral("Test") : QStringLiteral("Kampania"),
                a->campaign,
                a->recipient,
                a->subject,
                status_label(a->status),
                a->reason};
    // merged fills exactly one of the two members, so a row without an attempt has an event.
    const InboxEvent& e = *row.event;
    return {local_time_text(e.received, "dd.MM HH:mm:ss"),
            inbox_kind_label(e.kind),
            e.campaign,
            e.recipient.isEmpty() ? UNKNOWN_RECIPIENT : e.recipient,
            e.subject,
            inbox_result_label(e.kind, e.status),
            e.diagnostic.isEmpty() ? e.why : e.diagnostic};
}

// Newest first, attempts by their start and what came back by when it arrived.
std::vector<HistoryRow> merged(std::vector<Attempt> attempts, std::vector<InboxEvent> events) {
    // Only the events are sorted here. The attempts must arrive newest first, because the merge
    // below compares just the front of each list. Events with equal times keep the store's order.
    std::stable_sort(events.begin(), events.end(), [](const InboxEvent& a, const InboxEvent& b) {
        return a.received > b.received;
    });
    std::vector<HistoryRow> rows;
    rows.reserve(attempts.size() + events.size());
    auto a = attempts.begin();
    auto e = events.begin();
    while (a != attempts.end() || e != events.end()) {
        // On equal times the attempt goes first. Attempts at 50 and 30 with events at 40 and 30
        // come out as attempt 50, event 40, attempt 30, event 30.
        if (e == events.end() || (a != attempts.end() && a->started >= e->received))
            rows.push_back({std::move(*a++), std::nullopt});
        else
            rows.push_back({std::nullopt, std::move(*e++)});
    }
    return rows;
}

// Ids are compared only within one sort, so an attempt and an event that share a number are
// different rows.
bool same_row(const HistoryRow& a, const HistoryRow& b) {
    if (a.attempt && b.attempt)
        return a.attempt->id == b.attempt->id;
    return a.event && b.event && a.event->id == b.event->id;
}

}  // namespace

HistoryPage::HistoryPage(Window& window) : QObject(&window), window_(window) {}

void HistoryPage::build_history() {
    QVBoxLayout* layout = window_.page(
        "history", "Historia wysyłki",
        "Wynik „przyjęta przez dostawcę” nie potwierdza dostarczenia do skrzynki odbiorcy. "
        "Testy są oznaczone osobno.");
    filter = new QComboBox;
    // The first four entries are matched by position in attempt_passes; the inbox filters have to
    // follow them.
    filter->addItems(QStringList{"Wszystkie", "Testy", "Niepewne", "Błędy"} + INBOX_FILTERS);
    // Connected after the entries are added: filling an empty combo box changes its index, which
    // would run refresh_history before the table exists.
    connect(filter, &QComboBox::currentIndexChanged, this,
            [this] { contain([this] { refresh_history(); }); });
    campaign_text = label({}, "muted", false);
    campaign_bar =
        row({campaign_text,
             link_button("Pokaż wszystkie kampanie", [this] { show_all_campaigns(); }), nullptr});
    campaign_bar->hide();
    // The list and what to check before settling scroll on a short window; the actions stay.
    auto [body, body_layout] = column();
    body_layout->addWidget(
        row({filter, nullptr, button("Pokaż wiadomość", [this] { show_message(); }),
             button("Odśwież", [this] { refresh_history(); })}));
    body_layout->addWidget(campaign_bar);
    history_table = table({"Data", "Rodzaj", "Kampania", "Odbiorca", "Temat", "Wynik", "Uwagi"},
                          {Column::fit, Column::fit, Column::name, Column::address, Column::wide,
                           Column::fit, Column::wide});
    // Only a received message opens on a double click. On an attempt's row nothing happens, where
    // show_message would report an error.
    connect(history_table, &QTableWidget::cellDoubleClicked, this, [this](int r) {
        if (r >= 0 && static_cast<std::size_t>(r) < history_list.size() &&
            history_list[std::size_t(r)].event)
            contain([this] { show_message(); });
    });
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
    // Lets eventFilter see when this page is hidden.
    window_.pages.value("history")->installEventFilter(this);
}

// Only the campaign restriction is dropped; the kind chosen in the combo box stays, and the rows
// are left for the next refresh. The event is passed on, not consumed.
bool HistoryPage::eventFilter(QObject* watched, QEvent* event) {
    // Another page was shown: the next visit starts from every campaign again. A window the
    // system minimised keeps what it showed.
    if (event->type() == QEvent::Hide && !event->spontaneous() && campaign_filter) {
        campaign_filter.reset();
        campaign_bar->hide();
    }
    return QObject::eventFilter(watched, event);
}

// A row can stay current after the selection was cleared, so it must also be selected. Callers may
// index history_list with the result until the next refresh.
std::optional<std::size_t> HistoryPage::selected_row() const {
    const int current = history_table->currentRow();
    if (current < 0 || current >= static_cast<int>(history_list.size()) ||
        !history_table->selectionModel()->isRowSelected(current, QModelIndex()))
        return std::nullopt;
    return std::size_t(current);
}

void HistoryPage::refresh_history() {
    // Rows move whenever a new attempt arrives or the filter changes; the selection follows
    // the row, since settling the wrong attempt could send a message twice.
    const std::optional<std::size_t> chosen_row = selected_row();
    // Copied by value, because history_list is replaced below and the old index may then mean
    // another row.
    const std::optional<HistoryRow> chosen =
        chosen_row ? std::optional<HistoryRow>(history_list[*chosen_row]) : std::nullopt;
    const int entry = filter->currentIndex();
    std::vector<Attempt> attempts;
    if (shows_attempts(entry))
        attempts = window_.store.history(HISTORY_LIMIT);
    std::vector<InboxEvent> events;
    if (shows_events(entry))
        events = window_.store.inbox_events(HISTORY_LIMIT);
    // With a campaign set, a row that has no campaign id counts as another campaign's and is
    // removed too; without one, nothing is.
    const auto other_campaign = [this](const std::optional<qint64>& cid) {
        return campaign_filter && cid != campaign_filter;
    };
    std::erase_if(attempts, [&](const Attempt& a) {
        return !attempt_passes(entry, a) || other_campaign(a.campaign_id);
    });
    std::erase_if(events, [&](const InboxEvent& e) {
        return !event_passes(entry, e) || other_campaign(e.campaign_id);
    });
    history_list = merged(std::move(attempts), std::move(events));

    QList<QStringList> rows;
    rows.reserve(static_cast<qsizetype>(history_list.size()));
    for (const HistoryRow& r : history_list)
        rows.append(line_of(r));
    fill_table(history_table, rows);

    // If nothing was selected before, no row matches and the search runs to the end.
    const auto kept =
        std::find_if(history_list.begin(), history_list.end(),
                     [&](const HistoryRow& r) { return chosen && same_row(r, *chosen); });
    // The earlier row is gone or there was none. Clearing makes selected_row return nothing, so no
    // other row that moved into its place can be settled by mistake.
    if (kept == history_list.end()) {
        history_table->clearSelection();
        return;
    }
    history_table->selectRow(static_cast<int>(kept - history_list.begin()));
}

// `entry` is a position in the kind filter. The rows are matched by id, so if the name cannot be
// read, only the caption is left with empty quotes.
void HistoryPage::show_campaign(qint64 cid, int entry) {
    campaign_filter = cid;
    const std::optional<QString> name =
        window_.guard([&] { return window_.store.campaign(cid).name; });
    campaign_text->setText(QStringLiteral("Tylko kampania „%1”").arg(name.value_or(QString())));
    campaign_bar->show();
    {
        // Without the blocker, changing the index would already run refresh_history here, before
        // the page is shown.
        const QSignalBlocker quiet(filter);
        filter->setCurrentIndex(entry);
    }
    window_.show_page("history");
}

// The kind filter is kept; only the restriction to one campaign goes.
void HistoryPage::show_all_campaigns() {
    campaign_filter.reset();
    campaign_bar->hide();
    refresh_history();
}

// Records the user's own finding about an attempt whose outcome is unknown. Received messages and
// attempts with any other status are turned away before the question is asked.
void HistoryPage::resolve(bool was_sent) {
    const std::optional<std::size_t> selected = selected_row();
    if (!selected || !history_list[*selected].attempt) {
        window_.error(SELECT_ATTEMPT);
        return;
    }
    // The copy keeps the same attempt in hand while the confirmation is open, even if a refresh
    // replaces history_list meanwhile.
    const Attempt attempt = *history_list[*selected].attempt;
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
    // Runs whatever guard returned, so the table shows what the store now holds.
    refresh_history();
}

// The counterpart of resolve: it needs a row with an event and reports an attempt's row as a
// missing selection.
void HistoryPage::show_message() {
    const std::optional<std::size_t> selected = selected_row();
    if (!selected || !history_list[*selected].event) {
        window_.error(SELECT_RECEIVED);
        return;
    }
    const InboxEvent event = *history_list[*selected].event;
    // The row carries only the event's details; the text is read from the store by id when it is
    // wanted.
    ReceivedMessageDialog dialog(&window_, event, window_.store.inbox_event_text(event.id));
    window_.prompts().exec(dialog);
}

// Any one of three signs is enough: a job in the window's list that has not ended, the worker's
// busy flag, or an active entry in the store.
bool HistoryPage::work_under_way() const {
    const bool job_running = std::any_of(window_.jobs.begin(), window_.jobs.end(),
                                         [](const Job& job) { return !job.ended(); });
    return job_running || window_.worker.busy.load() || window_.store.active().has_value();
}

// Passes three gates in turn: no work under way, a confirmation, and a typed word. Leaving at any
// of them keeps the history unchanged.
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
    // Spaces around the word and its case do not matter, so " resetuj " is accepted. A cancelled
    // prompt and a wrong word both end with the message that nothing was reset.
    if (!typed || typed->trimmed().toUpper() != u"RESETUJ") {
        window_.info("Historia nie została zresetowana.");
        return;
    }
    const std::optional<HistoryReset> reset =
        window_.guard([this] { return window_.store.reset_send_history(); });
    // An empty result means the reset did not go through, so neither the worker's flag nor the
    // success message may follow.
    if (!reset)
        return;
    // Set only after the store has finished the reset; the number in the message below comes from
    // the reset's own result.
    window_.worker.reclaim_wanted = true;
    refresh_history();
    window_.info(QStringLiteral("Historia wysyłki została zresetowana (%1). Ochrona przed "
                                "duplikatami zaczyna się od nowa.")
                     .arg(count_of(reset->attempts, u"próba", u"próby", u"prób")));
}

}  // namespace tellvane
