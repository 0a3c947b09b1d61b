/*
 * Shows one campaign at a time and lets the user steer it. current_campaign names it, and
 * refresh_monitor redraws the page from the store and the worker's flags, doing nothing when no
 * campaign is set. shown_ caches the counts, the table lines and what came back; follow_messages
 * updates it with the changes since the last read or builds it anew, and refresh_inbox counts from
 * it, so that order has to stay. The actions write to the store first and refresh afterwards.
 * build_monitor must run before the first refresh.
 */
#include "ui/pages/monitor_page.h"

#include "core/errors.h"
#include "core/plural.h"
#include "inbox/inbox_texts.h"
#include "inbox/inbox_worker.h"
#include "sending/worker.h"
#include "storage/store.h"
#include "ui/contain.h"
#include "ui/dialogs/account_connection.h"
#include "ui/dialogs/schedule_editor_dialog.h"
#include "ui/inbox_labels.h"
#include "ui/pages/attachment_box.h"
#include "ui/pages/campaign_counts.h"
#include "ui/pages/campaign_export.h"
#include "ui/pages/display_time.h"
#include "ui/pages/history_page.h"
#include "ui/pages/settings_page.h"
#include "ui/prompts.h"
#include "ui/scroll_above.h"
#include "ui/status.h"
#include "ui/widgets.h"
#include "ui/window.h"

#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tellvane {

namespace {

constexpr int MAX_TABLE_ROWS = 5000;
// Beyond this many changed messages between two refreshes, reading the table again is quicker.
constexpr int MAX_FOLLOWED_CHANGES = 500;

// In place of "W toku" while sending cannot go on.
const QString WAITING_STATE = QStringLiteral("Czeka na serwer");
const QString STOPPED_STATE = QStringLiteral("Wysyłka zatrzymana");

const QString PAUSE_FIRST =
    QStringLiteral("Najpierw kliknij Pauza i poczekaj na zakończenie rozpoczętej próby.");

// Any target other than running and paused gets the stopped text, so a new state needs a branch of
// its own. change_state uses the result three times: stored with the campaign, as the worker's
// note and in the status bar.
QString state_note(const QString& target) {
    if (target == u"running")
        return QStringLiteral("Wznowiono tę samą kampanię i zachowaną kolejkę.");
    if (target == u"paused")
        return QStringLiteral(
            "Wysyłka wstrzymana przez użytkownika. Postęp i kolejka są zapisane.");
    return QStringLiteral("Kampania zatrzymana przez użytkownika. Postęp i kolejka są zapisane.");
}

// The five fields stand in the order of the columns that build_monitor gives messages_table;
// change both together.
QStringList message_line(const MessageSummary& m) {
    return {QString::number(m.line), m.email, m.subject, status_label(m.status), m.reason};
}

// The limit is written out in this text, while refresh_inbox tests against
// HARD_BOUNCE_WARNING_SHARE, so a change of one needs a change of the other.
const QString HARD_BOUNCE_WARNING = QStringLiteral(
    "Trwałe odbicia to już %1 wysłanych wiadomości. Nadawca, który często pisze na "
    "nieistniejące adresy, traci zaufanie serwerów odbiorców: powyżej 5\u00A0% kolejne "
    "wiadomości z tej skrzynki częściej trafiają do spamu albo są odrzucane. Odbite adresy są "
    "już wykluczone; przed następną kampanią sprawdź, skąd pochodzi lista kontaktów.");
const QString NOT_READ = QStringLiteral("Skrzynka odbiorcza nie jest czytana.");
const QString CHECKING = QStringLiteral("Sprawdzam skrzynkę odbiorczą…");

// Whether the reading looks at the mailbox `email` sends from.
bool mailbox_read(const Store& store, const QString& email) {
    // Asked of the store at each call, so that a mailbox switched on or off in the settings shows
    // at the next refresh.
    const std::vector<Account> read = mailboxes_to_read(store);
    return std::any_of(read.begin(), read.end(),
                       [&](const Account& account) { return account.email == email; });
}

}  // namespace

MonitorPage::MonitorPage(Window& window) : QObject(&window), window_(window) {}

void MonitorPage::build_monitor() {
    QVBoxLayout* layout = window_.page(
        "monitor", "Szczegóły kampanii",
        "Pauza i zatrzymanie zachowują kolejkę. Rozpoczęta próba kończy się przed zatrzymaniem.");
    name_label = new ElidedLine;
    name_label->setObjectName("section");
    count_label = label("0 / 0", "hero", false);
    progress = new QProgressBar;
    progress->setRange(0, 100);
    progress->setValue(0);
    // No single text colour reads on both the filled and the empty part of the bar, so the
    // share is written beside it.
    progress->setTextVisible(false);
    percent_label = label("0%", {}, false);
    note_label = label({}, "notice");
    completion_card = build_completion_card();

    resume_button = button(
        "Wznów", [this] { change_state("running"); }, true);
    pause_button = button("Pauza", [this] { change_state("paused"); });
    stop_button = button("Zatrzymaj", [this] { change_state("stopped"); });
    schedule_button = button("Zmień tempo / harmonogram", [this] { edit_campaign_schedule(); });
    retry_button = button("Ponów błędy", [this] { retry_failed(); });
    controls =
        row({resume_button, pause_button, stop_button, schedule_button, nullptr, retry_button});

    settle_link = link_button("Rozstrzygnij w Historii →", [this] { show_uncertain_attempts(); });
    uncertain_notice = new QWidget;
    auto* uncertain_layout = new QHBoxLayout(uncertain_notice);
    uncertain_layout->setContentsMargins(0, 0, 0, 0);
    uncertain_layout->setSpacing(10);
    uncertain_layout->addWidget(
        label("„Wznów” czeka na Twoją decyzję: wynik co najmniej jednej wysyłki jest nieznany. "
              "Sprawdź folder Wysłane i zapisz wynik w Historii.",
              "warning"),
        1);
    uncertain_layout->addWidget(settle_link);
    uncertain_notice->hide();

    messages_table = table({"Wiersz", "Odbiorca", "Temat", "Stan", "Uwagi"},
                           {Column::fit, Column::address, Column::wide, Column::fit, Column::wide});
    delete_button = button("Usuń kampanię", [this] { delete_current_campaign(); });

    // The name shares the title's line, so that on a laptop's screen the state, the counts and
    // a handful of the messages are all in view without scrolling.
    QHBoxLayout* heading = window_.heading("monitor");
    // The title at index 0 gives up its stretch, so the name, placed at index 2 behind a gap of
    // 12, gets the remaining width of the line.
    heading->setStretch(0, 0);
    heading->insertSpacing(1, 12);
    heading->insertWidget(2, name_label, 1, Qt::AlignVCenter);

    // The state scrolls on its own when the window is short, above the controls and a table
    // that keeps a few whole lines; the user moves the line between them to see more of either.
    auto [body, body_layout] = column(8);
    // A finished campaign's card and its next steps come first, in view on a short window.
    body_layout->addWidget(completion_card);
    progress_row = new QWidget;
    auto* progress_layout = new QHBoxLayout(progress_row);
    progress_layout->setContentsMargins(0, 0, 0, 0);
    progress_layout->setSpacing(18);
    progress_layout->addWidget(count_label);
    progress_layout->addWidget(progress, 1, Qt::AlignVCenter);
    progress_layout->addWidget(percent_label);
    body_layout->addWidget(progress_row);
    body_layout->addWidget(note_label);
    // Kept because place_inbox_block moves the inbox block between this layout and the card's.
    // card_layout_ is already set, as the card was built above.
    page_layout_ = body_layout;
    inbox_block_ = build_inbox_block();
    body_layout->addWidget(inbox_block_);
    body_layout->addWidget(uncertain_notice);
    // The controls stay with the table, in view however far the state above them scrolls.
    auto [lower, lower_layout] = column(8);
    lower_layout->addWidget(controls);
    keep_lines(*messages_table, 3);
    lower_layout->addWidget(messages_table, 1);
    layout->addWidget(scroll_above(body, lower), 1);
    layout->addWidget(
        row({button("← Kampanie", [this] { window_.show_page("campaigns"); }), delete_button,
             nullptr, button("Eksportuj wynik CSV", [this] { export_campaign(); }),
             button("Historia prób", [this] { window_.show_page("history"); })}));
}

QFrame* MonitorPage::build_completion_card() {
    auto* frame = new QFrame;
    frame->setObjectName("successcard");
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(20, 12, 20, 14);
    layout->setSpacing(8);
    completion_title = label("Kampania zakończona", "section");
    completion_summary = label({});
    // A second retry button is needed because refresh_monitor hides the whole controls row,
    // retry_button included, once the campaign is completed.
    card_retry_button = button("Ponów błędy", [this] { retry_failed(); });
    // The next steps share the title's line; the export and the history are in the row at the
    // bottom of the page already.
    auto* title_row = new QHBoxLayout;
    title_row->setSpacing(10);
    title_row->addWidget(completion_title, 1);
    title_row->addWidget(button(
        "Nowa kampania", [this] { window_.new_campaign(); }, true));
    title_row->addWidget(card_retry_button);
    layout->addLayout(title_row);
    layout->addWidget(completion_summary);
    card_layout_ = layout;
    frame->hide();
    return frame;
}

QWidget* MonitorPage::build_inbox_block() {
    // Makes the click handler for one link. The campaign is looked up at the click and not here,
    // since the page is built before a campaign is opened and the open one changes later. `filter`
    // is captured by value because the parameter is gone by the time of the click.
    auto to_history = [this](int filter) {
        return [this, filter] {
            if (current_campaign)
                window_.history().show_campaign(*current_campaign, filter);
        };
    };
    bounces_link = link_button({}, to_history(BOUNCE_FILTER));
    unsubscribes_link = link_button({}, to_history(UNSUBSCRIBE_FILTER));
    complaints_link = link_button({}, to_history(COMPLAINT_FILTER));
    replies_link = link_button({}, to_history(REPLY_FILTER));
    for (QPushButton* link : {bounces_link, unsubscribes_link, complaints_link, replies_link})
        link->setToolTip(QStringLiteral("Pokaż w Historii"));
    check_inbox_button = link_button("Sprawdź teraz", [this] { check_inbox(); });
    inbox_shares = label({}, "muted");
    inbox_shares->hide();
    inbox_note = label({}, "muted");
    inbox_note->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bounce_warning = label({}, "warning");
    bounce_warning->hide();
    inbox_failure = label({}, "warning");
    inbox_failure->hide();
    auto dot = [] { return label(QStringLiteral("•"), {}, false); };
    QWidget* counts =
        row({bounces_link, dot(), unsubscribes_link, dot(), complaints_link, dot(), replies_link});
    auto* block = new QWidget;
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    settings_link =
        link_button("Włącz w Ustawieniach →", [this] { window_.settings().show_inbox_settings(); });
    // The reading's state shares the counts' line where that is wide enough for it (on a short
    // window the list below keeps the line), and has one of its own below them otherwise.
    QWidget* counts_row = row({counts, nullptr, inbox_note, check_inbox_button, settings_link});
    // Kept for place_inbox_note, which takes the note out of this row and puts it back. The
    // static_cast checks nothing, so row() has to go on giving its widget a QHBoxLayout.
    counts_layout_ = static_cast<QHBoxLayout*>(counts_row->layout());
    counts_layout_->setStretchFactor(inbox_note, 1);
    layout->addWidget(counts_row);
    layout->addWidget(inbox_shares);
    block->installEventFilter(this);
    layout->addWidget(bounce_warning);
    layout->addWidget(inbox_failure);
    return block;
}

// Only listens: the result of the base class is false, so the block still handles its own resize.
// The installEventFilter call in build_inbox_block is what brings the events here.
bool MonitorPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == inbox_block_ && event->type() == QEvent::Resize)
        place_inbox_note();
    return QObject::eventFilter(watched, event);
}

// Adds up the width the row needs with the note in it: the note's text, then the size hint plus
// one spacing for each other widget that is not hidden. With a note of 200, counts of 400, one
// link of 90 and a spacing of 8 that is 200 + 408 + 98 = 706, so a block 706 wide keeps the note
// in the row and one 705 wide puts it below.
void MonitorPage::place_inbox_note() {
    int wanted = inbox_note->fontMetrics().horizontalAdvance(inbox_note->text());
    for (int i = 0; i < counts_layout_->count(); ++i) {
        QWidget* widget = counts_layout_->itemAt(i)->widget();
        // The note is skipped because its text is counted already; counting it here too would make
        // the sum depend on where it stands now, and it could jump back and forth. isHidden is
        // asked instead of !isVisible, since a widget on a page that is not on screen is never
        // visible, even if nobody hid it.
        if (widget && widget != inbox_note && !widget->isHidden())
            wanted += widget->sizeHint().width() + counts_layout_->spacing();
    }
    const bool inline_note = inbox_block_->width() >= wanted;
    auto* block = static_cast<QVBoxLayout*>(inbox_block_->layout());
    // indexOf gives -1 when the note is not in the row, so this compares where it should be with
    // where it is. Leaving here keeps a resize that changes nothing from touching the layouts.
    if (inline_note == (counts_layout_->indexOf(inbox_note) >= 0))
        return;
    if (inline_note) {
        block->removeWidget(inbox_note);
        // Index 2 is the note's place in the row as build_inbox_block first lays it out. The
        // stretch of 1 has to be given again, because it went when the note left the layout.
        counts_layout_->insertWidget(2, inbox_note, 1);
        inbox_note->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    } else {
        counts_layout_->removeWidget(inbox_note);
        // Index 1 is right below the counts row, above the shares and the warnings.
        block->insertWidget(1, inbox_note);
        inbox_note->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
}

// Moves the one inbox block instead of keeping two in step. It runs at every refresh, so it
// returns at once when the block is already in place. On the page the block goes to the index
// after note_label, which therefore has to stay in page_layout_: otherwise indexOf would give -1
// and the block would land at the top.
void MonitorPage::place_inbox_block(bool in_card) {
    QVBoxLayout* wanted = in_card ? card_layout_ : page_layout_;
    if (wanted->indexOf(inbox_block_) >= 0)
        return;
    // Last in the card, below its next steps; under the note on the page.
    QVBoxLayout* other = in_card ? page_layout_ : card_layout_;
    other->removeWidget(inbox_block_);
    if (in_card)
        wanted->addWidget(inbox_block_);
    else
        wanted->insertWidget(wanted->indexOf(note_label) + 1, inbox_block_);
}

// Dereferences shown_, so follow_messages must have run for this campaign. `sent` is what the
// shares are taken of, and both places that use it so are guarded against zero.
InboxCounts MonitorPage::refresh_inbox(const Campaign& campaign, int sent) {
    const InboxCounts inbox = count_inbox(shown_->inbox);
    bounces_link->setText(QStringLiteral("Odbicia %1").arg(inbox.bounces()));
    unsubscribes_link->setText(QStringLiteral("Wypisania %1").arg(inbox.unsubscribes));
    complaints_link->setText(QStringLiteral("Skargi %1").arg(inbox.complaints));
    replies_link->setText(QStringLiteral("Odpowiedzi %1").arg(inbox.replies));

    // Shares of nothing say nothing: they come with the first thing that came back.
    const bool any = inbox.bounces() + inbox.unsubscribes + inbox.complaints + inbox.replies > 0;
    inbox_shares->setVisible(sent > 0 && any);
    if (sent > 0 && any)
        inbox_shares->setText(
            QStringLiteral("Z %1: trwałe odbicia %2 · tymczasowe %3 · wypisania %4 · skargi %5 · "
                           "odpowiedzi %6")
                .arg(count_of(sent, u"wysłanej wiadomości", u"wysłanych wiadomości",
                              u"wysłanych wiadomości"),
                     share_text(inbox.hard_bounces, sent), share_text(inbox.soft_bounces, sent),
                     share_text(inbox.unsubscribes, sent), share_text(inbox.complaints, sent),
                     share_text(inbox.replies, sent)));
    // Only hard bounces count, and the limit itself does not warn yet: with a share of 0.05 and
    // 100 sent messages, 5 hard bounces show nothing and 6 show the warning.
    const bool too_many = sent > 0 && inbox.hard_bounces > HARD_BOUNCE_WARNING_SHARE * sent;
    bounce_warning->setVisible(too_many);
    if (too_many)
        bounce_warning->setText(HARD_BOUNCE_WARNING.arg(share_text(inbox.hard_bounces, sent)));

    const InboxWorker* reader = window_.inbox;
    // asked_at_ holds the value last_checked had when the user asked for a check. A different
    // value means that a check has been recorded since, so the waiting text can go. With no reader
    // nothing would ever change it, so it is dropped then as well.
    if (asked_at_ && (!reader || reader->last_checked.load() != *asked_at_))
        asked_at_.reset();
    const bool read = reader && mailbox_read(window_.store, campaign_address(campaign));
    const QString line = reader ? inbox_reading_line(*reader) : QString();
    const bool failed = line.startsWith(INBOX_FAILURE_PREFIX);
    inbox_failure->setVisible(failed);
    inbox_failure->setText(failed ? line : QString());
    // The first case that holds decides: a mailbox that is not read, then a check the user is
    // waiting for, then the reader's own line. After a failure the note stays empty, because
    // inbox_failure already carries that line.
    QString note;
    if (!read)
        note = NOT_READ;
    else if (asked_at_)
        note = CHECKING;
    else if (!failed)
        note = line;
    inbox_note->setText(note);
    place_inbox_note();
    check_inbox_button->setVisible(read);
    settings_link->setVisible(reader && !read);
    // `read` is true only when there is a reader, so testing it first keeps the last term from
    // dereferencing null.
    check_inbox_button->setEnabled(read && !asked_at_ && !reader->busy.load());
    return inbox;
}

void MonitorPage::check_inbox() {
    if (!window_.inbox)
        return;
    // Taken before check_now. A quick check could otherwise have changed last_checked already, and
    // the page would go on waiting for yet another change.
    asked_at_ = window_.inbox->last_checked.load();
    window_.inbox->check_now();
    if (current_campaign)
        contain([this] { refresh_monitor(); });
}

// Refreshes before showing the page, so that it does not come up with the campaign opened before.
void MonitorPage::open_campaign(qint64 cid) {
    current_campaign = cid;
    refresh_monitor();
    window_.show_page("monitor");
}

void MonitorPage::refresh_monitor() {
    if (!current_campaign)
        return;
    const Campaign campaign = window_.store.campaign(*current_campaign);
    // Brings shown_ up to date, which the counts, the inbox block and the table below all read.
    // The result only tells whether the table has to be filled again.
    const bool table_changed = follow_messages(campaign);
    const MessageCounts counts = count_messages(shown_->by_status);
    // Remembered for each campaign, so that switching between two of them does not look like a
    // change of state. A campaign seen for the first time gives an empty string, and one that was
    // already finished when opened is therefore not announced.
    const QString previous = last_campaign_states.value(campaign.id);
    last_campaign_states.insert(campaign.id, campaign.state);

    // A worker stopped by a fault sends nothing, whatever the database still says.
    const bool stopped = window_.worker.fatal.load();
    const bool running = campaign.state == u"running" && !stopped;
    const bool completed = campaign.state == u"completed";
    name_label->set_line(campaign.name + QStringLiteral(" • ") + campaign_address(campaign));
    // The number beside the bar counts what the bar shows: every message dealt with.
    count_label->setText(QStringLiteral("%1 / %2 przetworzono")
                             .arg(counts.total - counts.remaining)
                             .arg(counts.total));
    progress->setValue(progress_percent(counts));
    // Read back from the bar, so that both show the same whole percent.
    percent_label->setText(QStringLiteral("%1%").arg(progress->value()));

    // A finished campaign's card says all of this.
    progress_row->setVisible(!completed);
    note_label->setVisible(!completed);

    QString state = campaign_state_text(campaign);
    QString note = campaign.note;
    // Three sources for the note: a faulted worker's reason comes before all else, a running
    // campaign shows the worker's live note, and any other keeps the note stored with it.
    if (stopped) {
        state = STOPPED_STATE;
        note = window_.worker.note.get();
    } else if (running) {
        note = window_.worker.note.get();
        if (window_.worker.mailbox_waits.load())
            state = WAITING_STATE;
        // Loaded once, so that the value tested is the value shown even if the worker changes it
        // in between. Zero means that no time is set; change_state stores it to clear an old one.
        const double next_at = window_.worker.next_at.load();
        if (next_at != 0)
            note += QStringLiteral("\nNastępny termin: ") +
                    local_time_text(next_at, "dd.MM.yyyy HH:mm:ss");
    }
    // Every message is in exactly one of these, so they add up to the total.
    note_label->setText(QStringLiteral("%1 • Wysłano: %2 • Pozostało: %3 • Wysłane wcześniej: %4 • "
                                       "Pominięte: %5 • Błędy: %6 • Niepewne: %7")
                            .arg(state)
                            .arg(counts.sent)
                            .arg(counts.remaining)
                            .arg(counts.earlier)
                            .arg(counts.skipped)
                            .arg(counts.failed)
                            .arg(counts.uncertain) +
                        (note.isEmpty() ? QString() : u'\n' + note));

    const InboxCounts inbox = refresh_inbox(campaign, counts.sent);
    // This text includes what came back and is meant for the announcement at the end; the card
    // makes its own without the inbox counts.
    const QString summary = campaign_completion_text(campaign, counts, counts.total, &inbox);
    place_inbox_block(completed);
    completion_card->setVisible(completed);
    controls->setVisible(!completed);
    if (completed) {
        completion_title->setText(
            counts.failed == 0 ? QStringLiteral("Kampania zakończona")
                               : QStringLiteral("Kampania zakończona — część wiadomości ma błąd"));
        // One flowing paragraph: seven lines would push the table off a small window. What came
        // back is the row below it.
        completion_summary->setText(campaign_completion_text(campaign, counts, counts.total)
                                        .replace('\n', QStringLiteral(" • ")));
    }
    card_retry_button->setVisible(completed && counts.failed > 0);

    // `!stopped` is not implied by `!running`: a campaign stored as running under a faulted worker
    // has `running` false, and without the extra test it could be resumed. Unsettled work blocks
    // continuing as well, however many messages remain.
    const bool can_continue =
        !running && !stopped && !completed && counts.remaining > 0 && !counts.uncertain_work();
    resume_button->setEnabled(can_continue);
    pause_button->setEnabled(running);
    stop_button->setEnabled(!stopped && (running || campaign.state == u"paused"));
    schedule_button->setEnabled(can_continue);
    retry_button->setEnabled(!running && counts.failed > 0);
    delete_button->setEnabled(!running && !counts.uncertain_work());
    uncertain_notice->setVisible(counts.uncertain > 0);

    // The counts cover every message; the table only the first 5000, which is all a person
    // scrolls through and keeps the refresh quick on a long list.
    if (table_changed)
        fill_table(messages_table, shown_->lines);

    // Only the step from running to completed, as seen by two refreshes in a row, is announced.
    // The next refresh finds completed both before and now, so the message comes once.
    if (previous == u"running" && completed)
        announce_completion(summary);
}

// Returns whether the table's lines may have changed. The counts and the inbox in shown_ are up to
// date in either case, so the caller may skip the table but has to redraw the rest. `created` is
// compared along with the id, so that a different campaign under the same id is read from the
// start.
bool MonitorPage::follow_messages(const Campaign& campaign) {
    if (shown_ && shown_->id == campaign.id && shown_->created == campaign.created) {
        const Store::MessageChanges changes = window_.store.message_changes(
            campaign.id, shown_->since, shown_->last_id, MAX_FOLLOWED_CHANGES);
        // An incomplete answer is dropped before anything in shown_ is touched, and the full read
        // below takes over.
        if (changes.complete) {
            shown_->since = changes.since;
            shown_->inbox = changes.inbox;
            // The deltas are added to the cached counts: a message that moves from one status to
            // another takes 1 from the first and gives 1 to the second, so 40 and 60 become 39 and
            // 61 and the total stays. A status not counted before starts at zero.
            for (auto it = changes.status_delta.begin(); it != changes.status_delta.end(); ++it)
                shown_->by_status[it.key()] += it.value();
            for (const MessageSummary& m : changes.changed) {
                // A message without a line in the table has nothing to replace here. Lines are
                // replaced in place and not moved, so the indexes in row_of stay right.
                const auto row = shown_->row_of.constFind(m.id);
                if (row != shown_->row_of.constEnd())
                    shown_->lines[*row] = message_line(m);
            }
            return !changes.changed.empty();
        }
    }
    // Another campaign, or more changed than is worth following one by one.
    const Store::MessagesView view = window_.store.messages_view(campaign.id, MAX_TABLE_ROWS);
    // Filled aside and moved into shown_ at the end, so that an exception on the way leaves the
    // earlier contents whole.
    Shown shown;
    shown.id = campaign.id;
    shown.created = campaign.created;
    shown.since = view.since;
    shown.by_status = view.by_status;
    shown.inbox = view.inbox;
    shown.lines.reserve(static_cast<qsizetype>(view.first.size()));
    for (const MessageSummary& m : view.first) {
        // The size before the append is the index the line is about to get: 0 for the first
        // message, 1 for the second.
        shown.row_of.insert(m.id, static_cast<int>(shown.lines.size()));
        shown.lines.append(message_line(m));
        // Ends as the id of the last message in the table and is handed to message_changes at the
        // next refresh, so it has to match the lines kept here.
        shown.last_id = m.id;
    }
    shown_ = std::move(shown);
    return true;
}

void MonitorPage::show_uncertain_attempts() {
    window_.show_page("history");
    // The constant is a position in the filter's list, so a reordering of the entries there has to
    // change it too.
    window_.history().filter->setCurrentIndex(UNCERTAIN_FILTER);
}

// The summary is copied into the callback because the caller's string is gone when it runs. With
// `this` as the context, Qt drops the call if the page is destroyed first.
void MonitorPage::announce_completion(const QString& summary) {
    // After the current event, so that a refresh inside a tick or a click finishes first.
    QTimer::singleShot(0, this, [this, summary] {
        window_.info(QStringLiteral("Kampania zakończona.\n\n") + summary);
    });
}

void MonitorPage::change_state(const QString& target) {
    if (!current_campaign)
        return;
    const qint64 cid = *current_campaign;
    // Each check and question comes before the store is written, so that an error, a refused
    // consent or a "no" leaves the campaign in its former state.
    window_.guard([&] {
        if (target == u"running") {
            // A worker stopped by a fault sends nothing, so the campaign must not be marked as
            // running; the worker's own note becomes the error text.
            if (window_.worker.fatal.load())
                throw ValidationError(window_.worker.note.get());
            require_stored_credential(window_, window_.store.campaign(cid).account);
            if (!window_.ensure_gmail_campaign_consent(cid))
                return;
        }
        // Nothing more leaves while the user decides whether to stop, nor before the answer
        // is stored.
        std::optional<Worker::Hold> hold;
        if (target == u"stopped") {
            // The optional starts the hold only for a stop, yet keeps it to the end of the lambda.
            // Declared inside this branch, it would be released before the new state is stored.
            hold.emplace(window_.worker);
            if (!window_.confirm("Zatrzymać kampanię? Zachowamy postęp i pozostałą kolejkę."))
                return;
        }
        window_.store.state(cid, target, state_note(target));
        // The planned time and the waiting flag belong to the state just left. refresh_monitor
        // below reads both for a running campaign and would show them after a resume until the
        // worker sets new ones.
        window_.worker.next_at.store(0);
        window_.worker.mailbox_waits.store(false);
        // The worker says nothing more once no campaign runs, so its last word (a slot it was
        // waiting for) would otherwise stay in the status bar after a pause or a stop.
        window_.worker.note.set(state_note(target));
        window_.statusBar()->showMessage(state_note(target));
        refresh_monitor();
        window_.refresh_home();
    });
}

void MonitorPage::edit_campaign_schedule() {
    if (!current_campaign)
        return;
    const std::optional<Campaign> campaign =
        window_.guard([&] { return window_.store.campaign(*current_campaign); });
    // An empty result means that the campaign could not be read, and there is nothing to edit.
    if (!campaign)
        return;
    // Both are asked: after a pause the stored state has already changed while the worker may
    // still be finishing the attempt it began.
    if (campaign->state == u"running" || window_.worker.busy.load()) {
        window_.error(PAUSE_FIRST);
        return;
    }
    ScheduleEditorDialog dialog(window_, *campaign);
    if (window_.prompts().exec(dialog) != QDialog::Accepted)
        return;
    refresh_monitor();
    window_.refresh_home();
    window_.statusBar()->showMessage("Tempo i harmonogram zapisane dla tej samej kampanii.", 5000);
}

void MonitorPage::retry_failed() {
    if (!current_campaign)
        return;
    // Fixed before the question, because a modal dialog keeps handling events and current_campaign
    // could be another by the time it is answered.
    const qint64 cid = *current_campaign;
    if (!window_.confirm("Przywrócić do kolejki tylko wiadomości ze znanym błędem? Niepewnych "
                         "wysyłek nie ponawiamy automatycznie."))
        return;
    const std::optional<int> restored =
        window_.guard([&] { return window_.store.retry_failed(cid); });
    // Tests whether the call succeeded and not how many came back, so zero restored messages are
    // reported as well. The campaign is not resumed here; the text sends the user to the button.
    if (restored)
        window_.info(
            QStringLiteral("Przywrócono do kolejki: %1. Sprawdź harmonogram i kliknij „Wznów”.")
                .arg(*restored));
    refresh_monitor();
    window_.refresh_home();
}

void MonitorPage::delete_current_campaign() {
    if (current_campaign)
        delete_campaign(*current_campaign);
}

// Takes an id because the campaign need not be the one open on this page, which is why
// current_campaign is compared further down before it is cleared.
void MonitorPage::delete_campaign(qint64 cid) {
    const std::optional<Campaign> campaign =
        window_.guard([&] { return window_.store.campaign(cid); });
    if (!campaign)
        return;
    if (campaign->state == u"running") {
        window_.error(PAUSE_FIRST);
        return;
    }
    if (!window_.confirm(
            QStringLiteral("Usunąć kampanię „%1” z listy?\n\nHistoria wykonanych prób zostanie "
                           "zachowana. Wiadomości już wysłane nadal będą chronione przed "
                           "duplikatem. Nie można cofnąć usunięcia zapisanej kolejki tej "
                           "kampanii.")
                .arg(campaign->name)))
        return;
    window_.guard([&] {
        const QString name = window_.store.delete_campaign(cid);
        window_.worker.reclaim_wanted = true;
        // Left in place, the id would make the next refresh_monitor ask the store for a campaign
        // that is gone.
        if (current_campaign == cid)
            current_campaign.reset();
        // A note about the deleted campaign is no longer true; one about another campaign
        // that runs still is.
        if (!window_.store.active()) {
            window_.worker.note.set(WORKER_READY_NOTE);
            window_.statusBar()->showMessage(WORKER_READY_NOTE);
        }
        window_.refresh_campaigns();
        window_.refresh_home();
        window_.show_page("campaigns");
        window_.info(QStringLiteral("Usunięto kampanię „%1”. Historia wysyłki i ochrona przed "
                                    "duplikatami pozostały zachowane.")
                         .arg(name));
    });
}

void MonitorPage::export_campaign() {
    if (!current_campaign)
        return;
    const QString path = window_.prompts().save_file(&window_, "Eksport wyniku",
                                                     "wynik_kampanii.csv", "CSV (*.csv)");
    // An empty path means that the file dialog was left without a choice.
    if (path.isEmpty())
        return;
    window_.guard([&] {
        // Reads from the store and not from shown_, whose lines end at MAX_TABLE_ROWS. The message
        // follows within the same guard, so a write that throws is not reported as saved.
        write_campaign_export(path, exported_messages(window_.store, *current_campaign));
        window_.info(
            "Wynik kampanii zapisany. Eksport zawiera dane odbiorców — przechowuj go "
            "bezpiecznie.");
    });
}

}  // namespace tellvane
