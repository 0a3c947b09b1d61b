/*
 * Connects, checks and disconnects the window's mailbox, keeping the credentials in the vault and
 * the account descriptor in step. A sign-in started in the dialog comes back through
 * `commit_connection`, which writes the secrets first and the descriptor last;
 * `disconnect_account` likewise clears the descriptor only after the credential is gone. Opening
 * the dialog and disconnecting are both refused while `operation_under_way` holds.
 */
#include "ui/dialogs/account_connection.h"

#include "core/errors.h"
#include "inbox/inbox_worker.h"
#include "providers/credentials.h"
#include "providers/provider.h"
#include "providers/reading_consent.h"
#include "security/legacy_tokens.h"
#include "security/security_error.h"
#include "security/vault.h"
#include "sending/worker.h"
#include "storage/store.h"
#include "ui/dialogs/account_dialog.h"
#include "ui/prompts.h"
#include "ui/window.h"

#include <algorithm>

namespace tellvane {

namespace {

const QString DISCONNECT_QUESTION =
    QStringLiteral("Odłączyć konto i usunąć zapisane poświadczenie? Kampanie zostaną wstrzymane.");
const QString OAUTH_REVOKE_HINT =
    QStringLiteral(" Zgodę OAuth możesz dodatkowo cofnąć w ustawieniach swojego konta.");

}  // namespace

void require_stored_credential(Window& window, const Json& account) {
    const QString key = member_text(account, "vault_key");
    // A descriptor without a key is refused without asking the vault; one with a key is refused
    // too when the vault holds nothing under it.
    if (!key.isEmpty() && vault_get(window.vault, key))
        return;
    throw ValidationError(QStringLiteral("Skrzynka %1 nie ma zapisanego poświadczenia, więc "
                                         "wysyłka by się nie udała. Podłącz tę skrzynkę ponownie "
                                         "(Ustawienia → Poczta) i spróbuj jeszcze raz.")
                              .arg(member_text(account, "email")));
}

bool operation_under_way(const Window& window) {
    // The job list may still hold jobs that have ended, so a list that is not empty does not by
    // itself mean work in progress.
    return window.worker.busy.load() || std::any_of(window.jobs.begin(), window.jobs.end(),
                                                    [](const Job& job) { return !job.ended(); });
}

// Returns a copy, which callers can capture in a background job without depending on the window's
// own object.
AccountSeams account_seams(const Window& window) {
    return window.account_seams ? *window.account_seams : AccountSeams{};
}

QString account_text(const Json& account) {
    const QString email = member_text(account, "email");
    if (account.empty())
        return QStringLiteral("Nie podłączono jeszcze skrzynki.");
    return "Konto zapisane: " + email + "\nPrzed wysyłką możesz sprawdzić połączenie.";
}

void account_dialog(Window& window) {
    if (operation_under_way(window)) {
        window.error(WAIT_FOR_OPERATION_MESSAGE);
        return;
    }
    // The dialog lives on the stack and is gone when this function returns, while a sign-in job
    // may still be running; the job shares ownership of the `cancelled` flag, so setting it
    // afterwards reaches the job.
    AccountDialog dialog(window);
    window.prompts().exec(dialog);
    // However the dialog ended, a sign-in still waiting in the browser must give up.
    dialog.cancelled->store(true);
}

bool commit_connection(Window& window, const Account& account, const Json& credentials,
                       const std::atomic<bool>& cancelled,
                       const std::optional<IncomingChoice>& incoming) {
    // Checked before the first write, so a cancelled connection leaves vault, settings and account
    // untouched.
    if (cancelled.load() || window.closing)
        return false;
    // Secrets go in before the descriptor that names their keys: if a write throws, the window
    // keeps its previous account.
    vault_put(window.vault, account.vault_key, credentials);
    if (incoming) {
        // An empty password writes nothing, so an entry already in the vault stays as it is.
        if (!incoming->password.isEmpty())
            vault_put(window.vault, account.imap_vault_key, smtp_credentials(incoming->password));
        // The settings are read, changed for this address and written back whole, which keeps the
        // choices made for other mailboxes.
        InboxSettings settings = window.store.inbox_settings();
        settings.reading.insert(account.email, incoming->reading);
        window.store.set_inbox_settings(settings);
    }
    window.set_account(account.to_json());
    // A mailbox just connected is read at once, not in a quarter of an hour.
    if (incoming && incoming->reading && window.inbox)
        window.inbox->check_now();
    return true;
}

void check_account(Window& window) {
    if (window.account.empty()) {
        window.error("Najpierw podłącz pocztę.");
        return;
    }
    // The job gets its own copies of the descriptor and endpoints, since the window's account may
    // be replaced while it runs; the vault is passed by reference.
    const Json descriptor = window.account;
    const ProviderEndpoints endpoints = account_seams(window).endpoints;
    Vault& vault = window.vault;
    window.run_job(
        "Sprawdzam połączenie…",
        [descriptor, endpoints, &vault] { return provider(descriptor, vault, endpoints)->check(); },
        [&window](const std::optional<QString>& text) {
            // An empty result means that the check had nothing to report, and the standard success
            // text is shown.
            window.info(
                text ? *text
                     : QStringLiteral("Połączenie działa. Możesz wysłać wiadomość testową."));
        });
}

void disconnect_account(Window& window) {
    if (window.account.empty())
        return;
    if (operation_under_way(window)) {
        window.error(WAIT_FOR_OPERATION_MESSAGE);
        return;
    }
    const Account account = Account::from_json(window.account);
    const bool oauth = account.kind == KIND_GMAIL || account.kind == KIND_MICROSOFT;
    if (!window.confirm(DISCONNECT_QUESTION + (oauth ? OAUTH_REVOKE_HINT : QString())))
        return;
    // The steps run in order and an exception skips the rest, so a credential that could not be
    // removed leaves the account in place and the user can disconnect again.
    window.guard([&] {
        window.store.pause_all("Odłączono konto pocztowe.");
        if (!account.vault_key.isEmpty()) {
            vault_delete(window.vault, account.vault_key);
            // Reads the key back, so that success is not reported while the credential is still
            // there.
            if (vault_get(window.vault, account.vault_key))
                throw RuntimeError(QString::fromUtf8(CREDENTIAL_NOT_REMOVED_MESSAGE));
        }
        forget_reading(window.vault, account);
        if (account.kind == KIND_GMAIL) {
            try {
                purge_legacy_google_token_files();
            } catch (const SecurityError& failure) {
                throw_app_error(failure);
            }
        }
        // An empty object stands for no mailbox, which `check_account` and `account_text`
        // recognise with `empty()`.
        window.set_account(Json::object());
        window.info(
            "Konto zostało odłączone. Ponowne użycie tej skrzynki wymaga nowego logowania.");
    });
}

}  // namespace tellvane
