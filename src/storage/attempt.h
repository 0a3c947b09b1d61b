#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tellvane {

// One row of `attempts`: a reservation of a campaign message or a test, or imported history.
struct Attempt {
    qint64 id = 0;
    std::optional<qint64> message_id;  // none for tests, imports and deleted campaigns
    QString kind;                      // "campaign" or "test"
    QString account;                   // normalised sending address; may be empty for imports
    QString recipient;
    QString subject;
    QString fingerprint;
    QString status;  // "inflight", "sent", "retry", "failed", "auth" or "uncertain"
    double started = 0;
    std::optional<double> finished;  // none while in flight and after an interruption
    QString reason;
    QString provider_message_id;
    QString campaign;  // the campaign's name at the time; empty for tests and imports
    std::optional<qint64> campaign_id;  // while its message still exists
};

// What `reset_send_history` removed.
struct HistoryReset {
    int attempts = 0;
    int legacy_imports = 0;
};

}  // namespace tellvane
