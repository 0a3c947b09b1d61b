// From draft to sending: the test message, the launch that creates and starts the campaign,
// and the start of a new draft. The last two look for unfinished campaigns first, so that the
// same list is not sent twice without the user meaning to.
#include "consent/gmail_consent.h"
#include "core/errors.h"
#include "core/plural.h"
#include "core/progress.h"
#include "sending/worker.h"
#include "storage/store.h"
#include "ui/dialogs/account_connection.h"
#include "ui/dialogs/gmail_consent_dialog.h"
#include "ui/dialogs/test_dialog.h"
#include "ui/dialogs/unfinished_choice.h"
#include "ui/pages/wizard_page.h"
#include "ui/window.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>

#include <algorithm>

namespace tellvane {

namespace {

// The message the preview shows, as the test dialog reads it.
TestSource test_source(const WizardPage& wizard) {
    TestSource source;
    if (wizard.records.empty())
        return source;
    const auto index = static_cast<std::size_t>(
        std::clamp(wizard.preview_index, 0, static_cast<int>(wizard.records.size()) - 1));
    source.shown = wizard.records[index];
    source.message = [&wizard, index](const QString& recipient) {
        return wizard.test_message(index, recipient);
    };
    source.schedule = [&wizard] { return wizard.schedule(); };
    return source;
}

}  // namespace

// Finds a free default name for a new draft, empties the draft on request, and takes a finished
// one through checks and questions to a stored, running campaign. launch_campaign sets launching_
// and asks rebuild for a fresh rendering; the callback runs launch_rendered, which ends in
// create_campaign, storing the records at once or in a job. While launching_ is set further clicks
// are ignored, so launch_ended has to follow each outcome. unfinished_override carries an answer
// given in new_campaign over to the launch, which then does not ask again.
QString default_campaign_name(const std::vector<Campaign>& existing, const QDateTime& now) {
    QSet<QString> taken;
    for (const Campaign& campaign : existing)
        taken.insert(campaign.name);
    // Two campaigns on the list under one name cannot be told apart; the time says which.
    const QString dated = "Kampania " + now.toString("dd.MM.yyyy");
    // On 05.03.2025 at 14:07:09 the tries are "Kampania 05.03.2025", then the same with " 14:07",
    // then with " 14:07:09".
    for (const QString& candidate :
         {dated, dated + now.toString(" HH:mm"), dated + now.toString(" HH:mm:ss")}) {
        if (!taken.contains(candidate))
            return candidate;
    }
    const QString timed = dated + now.toString(" HH:mm:ss");
    // Numbering starts at 2 because the unnumbered name counts as the first. The list is finite,
    // so a free number turns up.
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(timed).arg(n);
        if (!taken.contains(candidate))
            return candidate;
    }
}

void WizardPage::send_test() {
    if (importing_) {
        window_.error(IMPORT_UNDER_WAY);
        return;
    }
    rebuild([this](bool current) {
        if (current)
            test_dialog(window_, test_source(*this));
    });
}

// True lets the caller go on; false means the answer about the first unfinished campaign has
// already been acted on.
bool WizardPage::check_unfinished_before_new() {
    const std::vector<UnfinishedCampaign> unfinished = window_.store.unfinished_campaigns();
    if (unfinished.empty()) {
        // With nothing unfinished an earlier override lapses, so a campaign left unfinished later
        // is asked about at launch.
        unfinished_override = false;
        return true;
    }
    const UnfinishedAnswer answer = unfinished_choice(window_, unfinished.front());
    if (answer == UnfinishedAnswer::create_new) {
        unfinished_override = true;
        return true;
    }
    if (answer == UnfinishedAnswer::cancel)
        unfinished_override = false;
    act_on_unfinished(window_, unfinished.front(), answer);
    return false;
}

void WizardPage::new_campaign() {
    if (!check_unfinished_before_new())
        return;
    if (!rows.empty() && !launched_campaign &&
        !window_.confirm("Zastąpić bieżącą wersję roboczą nową? Zapisane kampanie pozostaną bez "
                         "zmian."))
        return;
    launched_campaign.reset();
    // What belonged to the last list: its fallback subject, its choice about repeats and the
    // table's filter.
    fallback_field->clear();
    {
        const QSignalBlocker quiet(send_repeated);
        send_repeated->setChecked(false);
    }
    only_errors->setChecked(false);
    rows.clear();
    records.clear();
    columns.clear();
    csv_path.clear();
    sheets.clear();
    sheet.clear();
    windows_1250 = false;
    template_path.clear();
    template_text.clear();
    attachments_folder.clear();
    campaign_files.clear();
    ignore_invalid_send_date = false;
    list_label = new_list_label();
    name_field->setText(
        default_campaign_name(window_.store.campaigns(), QDateTime::currentDateTime()));
    approval->setChecked(false);
    preview_index = 0;
    step(0);  // renders the empty draft again
    window_.show_page("wizard");
}

void WizardPage::launch_campaign() {
    // A second click while the first launch waits for its rendering or its campaign would
    // otherwise queue a second campaign of the same list.
    if (launching_)
        return;
    // An import would replace the list being launched, so the launch is refused before launching_
    // is set and nothing needs undoing.
    if (importing_) {
        window_.error(IMPORT_UNDER_WAY);
        return;
    }
    // Set before rebuild, which runs the callback at once for a small list; set afterwards, it
    // would undo launch_ended and leave the button disabled.
    launching_ = true;
    launch_button->setEnabled(false);
    try {
        // create_job_ is null after a refusal, a declined question or a small list stored at once,
        // so the launch ends here. With a job under way, its own callbacks end it.
        rebuild([this](bool current) {
            bool saving = false;
            try {
                saving = current && window_.guard([this] { launch_rendered(); }) && create_job_;
            } catch (...) {
                launch_ended();
                throw;
            }
            // Unless a job now saves the campaign, the launch is over, whatever its outcome.
            if (!saving)
                launch_ended();
        });
    } catch (...) {
        launch_ended();
        throw;
    }
}

// May run twice for one launch, as when the callback's exception also passes through rebuild: the
// second call sets the same values.
void WizardPage::launch_ended() {
    launching_ = false;
    create_job_.reset();
    launch_button->setEnabled(true);
}

void WizardPage::launch_rendered() {
    if (window_.worker.fatal.load() || window_.worker.exit_event.is_set())
        throw ValidationError(QStringLiteral(
            "Wysyłka zatrzymana. Zamknij aplikację, uruchom ponownie i sprawdź historię."));
    const Json account = window_.account;
    if (account.empty())
        throw ValidationError(QStringLiteral("Podłącz pocztę."));
    if (!approval->isChecked())
        throw ValidationError(QStringLiteral("Potwierdź sprawdzenie treści i odbiorców."));
    require_stored_credential(window_, account);
    const auto ready = std::count_if(records.begin(), records.end(),
                                     [](const Record& r) { return r.status == u"pending"; });
    if (ready == 0)
        throw ValidationError(QStringLiteral("Brak wiadomości gotowych do wysyłki."));
    if (window_.store.active())
        throw ValidationError(QStringLiteral("Najpierw wstrzymaj aktualną kampanię."));

    if (!unfinished_override) {
        const std::vector<UnfinishedCampaign> unfinished = window_.store.unfinished_campaigns();
        if (!unfinished.empty()) {
            const UnfinishedAnswer answer = unfinished_choice(window_, unfinished.front());
            if (answer != UnfinishedAnswer::create_new) {
                act_on_unfinished(window_, unfinished.front(), answer);
                return;
            }
        }
    }

    const QString sender = member_text(account, "email");
    if (!window_.confirm(
            QStringLiteral("Uruchomić kampanię z %1?\nSkrzynka: "
                           "%2\n\nWysyłka rozpocznie się w najbliższym "
                           "dozwolonym terminie. Nie można cofnąć wysłanego "
                           "maila.")
                .arg(count_of(ready, u"wiadomością", u"wiadomościami", u"wiadomościami"), sender)))
        return;
    const bool gmail = is_gmail_account(account);
    const QString name = name_field->text().trimmed();
    if (gmail && !confirm_gmail_campaign_consent(window_, name))
        return;
    create_campaign(name, account, schedule(), gmail);
}

void WizardPage::create_campaign(const QString& name, const Json& account, const Schedule& rules,
                                 bool gmail) {
    auto started = [this, gmail](qint64 cid) {
        if (gmail)
            record_campaign_consent(window_.store, cid);
        window_.store.state(cid, "running");
        window_.worker.next_at = 0;
        unfinished_override = false;
        launched_campaign = cid;
        save_draft();
        window_.open_campaign(cid);
    };
    if (records.size() < background_rows) {
        started(window_.store.create_campaign(name, account, rules, records, nullptr, contents()));
        return;
    }
    const Store* store = &window_.store;
    create_job_ = window_.run_long_job(
        CREATE_DESCRIPTION,
        [store, name, account, rules, records = records,
         contents = contents()](Progress& progress) {
            progress.begin(static_cast<long long>(records.size()));
            return store->create_campaign(name, account, rules, records, &progress, contents);
        },
        [this, started, gmail](qint64 cid) {
            // The cancel came after the last message was stored: the campaign is there whole,
            // and the user, who asked to stop, decides about it.
            const bool too_late = create_job_ && create_job_->stop_asked();
            launch_ended();
            window_.guard([&] {
                if (!too_late) {
                    started(cid);
                    return;
                }
                if (gmail)
                    record_campaign_consent(window_.store, cid);
                unfinished_override = false;
                save_draft();
                window_.open_campaign(cid);
                window_.info(LATE_CANCEL_NOTE);
            });
        },
        [this](const QString&) { launch_ended(); });
}

}  // namespace tellvane
