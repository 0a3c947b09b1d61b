#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace tellvane {

inline const QString JOB_FAILURE_MESSAGE =
    QStringLiteral("Operacja nie powiodła się. Sprawdź połączenie, dane i dostęp do plików.");

// The sentence `guard` shows for `failure`: validation, file-system and runtime failures (the
// security layer's included) carry their own; anything else is not guard's to report.
std::optional<QString> guard_message(const std::exception_ptr& failure);

// The sentence a failed job hands back: validation and runtime failures and send errors keep
// their own, everything else — file-system failures too — becomes the general job message.
QString job_message(const std::exception_ptr& failure);

// The sentence a failed long job hands back. Such a job does what the user's own action did
// on the GUI thread (reading their file, saving their campaign), so it says what `guard` would
// have said, a file-system failure included; anything else becomes the general job message.
QString long_job_message(const std::exception_ptr& failure);

}  // namespace tellvane
