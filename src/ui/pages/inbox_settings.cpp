/*
 * Builds the card that decides which mailboxes are read and which returned messages lead to
 * suppression. Each change reads the stored settings, alters its own fields and writes the whole
 * back, so the mailbox choices and the suppression choices do not overwrite each other. Switching
 * on a mailbox that needs consent goes through a long job, and only its success handler stores the
 * choice. build has to come before refresh, which fills the layout created there.
 */
#include "ui/pages/inbox_settings.h"

#include "inbox/inbox_worker.h"
#include "inbox/mailbox_readers.h"
#include "providers/reading_consent.h"
#include "security/vault.h"
#include "storage/store.h"
#include "ui/contain.h"
#include "ui/dialogs/account_connection.h"
#include "ui/widgets.h"
#include "ui/window.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>

#include <atomic>
#include <memory>
#include <stop_token>
#include <thread>

namespace tellvane {

namespace {

// What stands beside a mailbox that cannot simply be switched on, or reads in its own way.
QString mailbox_note(const Account& account) {
    // An SMTP mailbox that has an incoming server falls through to the empty result, for which
    // refresh adds no label.
    if (account.kind == KIND_SMTP && account.imap_host.isEmpty())
        return QStringLiteral(
            "Brak serwera poczty przychodzącej: podasz go w „Podłącz / zmień konto”.");
    if (account.kind == KIND_GMAIL)
        return QStringLiteral("Gmail: odczyt wymaga osobnej zgody Google (gmail.readonly).");
    if (account.kind == KIND_MICROSOFT)
        return QStringLiteral("Microsoft 365: odczyt wymaga osobnej zgody (Mail.Read).");
    if (account.kind == KIND_SENDGRID)
        return QStringLiteral("SendGrid: odbicia, skargi i wypisania z listy konta SendGrid.");
    return {};
}

// The connected mailbox first, then those campaigns went out from, newest first, each once.
std::vector<Account> known_mailboxes(const Window& window) {
    // The connected account goes in first, so when a campaign carries the same address, the check
    // below keeps this entry and drops the campaign's saved copy.
    std::vector<Account> candidates{Account::from_json(window.account)};
    for (const Campaign& campaign : window.store.campaigns())
        candidates.push_back(Account::from_json(campaign.account));
    std::vector<Account> known;
    QSet<QString> seen;
    for (Account& account : candidates) {
        if (account.email.isEmpty() || seen.contains(account.email))
            continue;
        // Recorded before the move on the next line, after which account.email can no longer be
        // relied on.
        seen.insert(account.email);
        known.push_back(std::move(account));
    }
    return known;
}

// Gathers everything by value. consent_then_read captures the result in its job, which then needs
// nothing more from the window than the vault.
ReadingConsentSeams consent_seams(const Window& window) {
    const AccountSeams seams = account_seams(window);
    ReadingConsentSeams consent;
    consent.google_client_path = window.resources + "/config/google_client.json";
    consent.google = seams.google;
    consent.microsoft_client_id = seams.microsoft_client_id;
    consent.microsoft_authority = seams.microsoft_authority;
    consent.graph_api = seams.endpoints.graph_api;
    consent.sign_in = seams.sign_in;
    return consent;
}

}  // namespace

InboxSettingsCard::InboxSettingsCard(Window& window, QObject* parent)
    : QObject(parent), window_(window) {}

QFrame* InboxSettingsCard::build() {
    auto [frame, content] =
        card("Odbicia i odpowiedzi",
             "Program czyta skrzynkę odbiorczą nadawcy i rozpoznaje odbicia, prośby o wypisanie, "
             "skargi i odpowiedzi. Niczego w niej nie zmienia.",
             window_.help_button("inbox"));
    content->addWidget(label("Czytane skrzynki"));
    auto* list = new QWidget;
    list_ = new QVBoxLayout(list);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(4);
    content->addWidget(list);

    const InboxSettings stored = window_.store.inbox_settings();
    suppress_bounces = new QCheckBox("Wykluczaj adresy po trwałym odbiciu i po skardze");
    suppress_bounces->setChecked(stored.suppress_bounces);
    suppress_unsubscribes = new QCheckBox("Wykluczaj adresy, które proszą o wypisanie");
    suppress_unsubscribes->setChecked(stored.suppress_unsubscribes);
    soft_bounce_threshold = new QSpinBox;
    // Set before the value, because a QSpinBox starts with the range 0 to 99 and would cut a
    // stored 100 down to 99.
    soft_bounce_threshold->setRange(1, 100);
    soft_bounce_threshold->setValue(stored.soft_bounce_threshold);
    soft_bounce_threshold->setEnabled(stored.suppress_bounces);
    // Connected only now, so that showing the stored choices stores nothing.
    for (QCheckBox* box : {suppress_bounces, suppress_unsubscribes})
        connect(box, &QCheckBox::toggled, this, [this] { contain([this] { store_choices(); }); });
    connect(soft_bounce_threshold, &QSpinBox::valueChanged, this,
            [this] { contain([this] { store_choices(); }); });
    content->addWidget(suppress_bounces);
    content->addWidget(row({label("Wykluczaj po tylu odbiciach tymczasowych z rzędu:", {}, false),
                            soft_bounce_threshold, nullptr}));
    content->addWidget(suppress_unsubscribes);
    content->addWidget(
        label("Prośbę o wypisanie trzeba uszanować (RODO): wyłącz to tylko wtedy, gdy "
              "obsługujesz takie prośby w inny sposób.",
              "muted"));
    content->addStretch();
    refresh();
    return frame;
}

void InboxSettingsCard::refresh() {
    // takeAt hands over the item but not the widget in it, so both are deleted; it returns null
    // once the layout is empty. The boxes go at once, so a pointer kept across a refresh has to be
    // a QPointer, as in consent_then_read.
    while (QLayoutItem* item = list_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The entries point at the boxes just deleted.
    mailboxes.clear();
    const InboxSettings settings = window_.store.inbox_settings();
    const std::vector<Account> known = known_mailboxes(window_);
    if (known.empty())
        list_->addWidget(label("Nie podłączono jeszcze skrzynki.", "muted"));
    for (const Account& account : known) {
        auto* box = new QCheckBox(account.email);
        // Done before the connection below, so that showing the stored state neither stores
        // anything nor starts a sign-in.
        box->setChecked(reading_on(settings, account));
        box->setEnabled(account.kind != KIND_SMTP || !account.imap_host.isEmpty());
        // The account is captured by value because `known` ends with this function; the box
        // pointer is good for as long as the connection, which goes with the box. Only switching
        // on can need consent, so switching off is stored at once.
        connect(box, &QCheckBox::toggled, this, [this, account, box](bool on) {
            contain([&] {
                if (on && reading_needs_consent(account))
                    consent_then_read(account, box);
                else
                    set_reading(account, on);
            });
        });
        list_->addWidget(box);
        if (const QString note = mailbox_note(account); !note.isEmpty())
            list_->addWidget(label(note, "muted"));
        mailboxes.push_back({account, box});
    }
}

// The choice is kept under the address. It is stored before check_now, so that a check starting at
// once already finds the mailbox switched on.
void InboxSettingsCard::set_reading(const Account& account, bool on) {
    InboxSettings settings = window_.store.inbox_settings();
    settings.reading.insert(account.email, on);
    window_.store.set_inbox_settings(settings);
    if (on && window_.inbox)
        window_.inbox->check_now();
}

// Serves all three controls and writes their values together, whichever changed. The settings are
// read afresh, so the reading choices written by set_reading survive.
void InboxSettingsCard::store_choices() {
    InboxSettings settings = window_.store.inbox_settings();
    settings.suppress_bounces = suppress_bounces->isChecked();
    settings.suppress_unsubscribes = suppress_unsubscribes->isChecked();
    settings.soft_bounce_threshold = soft_bounce_threshold->value();
    window_.store.set_inbox_settings(settings);
    // Soft bounces end on the list only as bounces do.
    soft_bounce_threshold->setEnabled(settings.suppress_bounces);
}

void InboxSettingsCard::consent_then_read(const Account& account, QCheckBox* box) {
    {
        // Without the blocker, unticking would emit toggled and store "off" through set_reading.
        const QSignalBlocker quiet(box);
        box->setChecked(false);  // until the right is given
    }
    // A disabled box cannot start a second sign-in; both handlers of the job enable it again
    // through restore.
    box->setEnabled(false);
    CredentialStore& vault = window_.vault;
    const ReadingConsentSeams seams = consent_seams(window_);
    // A refresh can delete the box while the browser sign-in is open. The pointer then turns null:
    // the choice is still stored, and there is just no box to tick.
    QPointer<QCheckBox> alive(box);
    auto restore = [alive] {
        if (alive)
            alive->setEnabled(true);
    };
    window_.run_long_job(
        account.kind == KIND_GMAIL ? QStringLiteral("Czekam na zgodę Google na odczyt…")
                                   : QStringLiteral("Czekam na zgodę Microsoft na odczyt…"),
        [&vault, account, seams](Progress& progress) {
            // The sign-in listens for the browser until its flag is set; the status bar's
            // cancel and the window's close set it.
            std::atomic<bool> stop{false};
            // Declared after `stop`, so it is joined before `stop` goes. It looks every 50 ms and
            // ends when a cancel is asked for or when its destructor requests a stop, which also
            // happens if the sign-in throws.
            std::jthread watch([&](std::stop_token done) {
                while (!done.stop_requested() && !progress.stop_asked())
                    QThread::msleep(50);
                stop = progress.stop_asked();
            });
            // A right already held in the vault is enough, and the sign-in is skipped.
            if (!reading_consented(vault, account))
                consent_to_reading(vault, account, seams, stop);
            return true;
        },
        [this, account, alive, restore](bool) {
            restore();
            set_reading(account, true);
            if (alive) {
                // The tick is set silently, since an ordinary one would emit toggled and start the
                // consent over again.
                const QSignalBlocker quiet(alive.data());
                alive->setChecked(true);
            }
        },
        [restore](const QString&) { restore(); });
}

}  // namespace tellvane
