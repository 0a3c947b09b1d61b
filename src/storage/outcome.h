#pragma once

#include <QString>

namespace tellvane {

// What became of one transmission, as the worker hands it to `finish`.
struct Outcome {
    // "sent", or a send error's kind: "retry", "failed", "auth", "uncertain", and the two about
    // the mailbox, "wait" and "quota".
    QString kind;
    QString reason;
    QString provider_id;
    // The server's reply, code included; empty when there was none (nothing answered).
    QString reply;
    // The refusal names the recipient, so it says nothing of the mailbox.
    bool about_recipient = false;
    // "wait" and "quota": when the mailbox may send again; 0 leaves it to the store.
    double until = 0;
};

}  // namespace tellvane
