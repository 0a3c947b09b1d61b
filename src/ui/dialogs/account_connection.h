#pragma once

#include "core/json.h"
#include "providers/account.h"
#include "ui/dialogs/account_seams.h"

#include <atomic>
#include <optional>

namespace tellvane {

class Window;

// The connected mailbox: how it is chosen, stored, checked and given up. A credential reaches
// the vault, and the descriptor the setting "account", only after a sign-in or a test proved
// it; the SendGrid key alone is stored untested, since checking it would cost a message.

// The dialog with one tab per kind of mailbox; refused while a send or a job is under way.
void account_dialog(Window& window);

// What the user chose for an SMTP mailbox's incoming server besides its descriptor: a password
// of its own (empty: the SMTP one, or the one kept before) and whether it is read.
struct IncomingChoice {
    QString password;
    bool reading = true;
};

// Stores a proven connection unless the dialog that asked for it has finished (`cancelled`)
// or the window is closing; true when stored. With `incoming`, also the incoming server's own
// password and whether it is read, before the descriptor names them; the reading then starts.
bool commit_connection(Window& window, const Account& account, const Json& credentials,
                       const std::atomic<bool>& cancelled,
                       const std::optional<IncomingChoice>& incoming = std::nullopt);

// Proves the stored credential in a background job.
void check_account(Window& window);

// Pauses every running campaign, deletes the credential and proves it gone, then forgets the
// account.
void disconnect_account(Window& window);

// The window's seams, or the real providers and the system browser when it has none.
AccountSeams account_seams(const Window& window);

// The texts of the three account labels.
QString account_text(const Json& account);

// Refuses a launch or a resume whose mailbox has no credential in the vault, which would
// otherwise fail only at its first slot, minutes later. Asks the vault only, never the network.
void require_stored_credential(Window& window, const Json& account);

// A send by the worker or any background job: the dialog and the disconnection wait for it.
bool operation_under_way(const Window& window);

inline const QString WAIT_FOR_OPERATION_MESSAGE =
    QStringLiteral("Poczekaj na zakończenie bieżącej operacji.");

}  // namespace tellvane
