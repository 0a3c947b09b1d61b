#pragma once

// What the benchmarks that create campaigns hand the store: an SMTP account and a schedule
// that is open all day, every day, so no window or limit shapes the figures.

#include "core/json.h"
#include "schedule/schedule.h"

#include <QString>

namespace tellvane::bench {

inline Json smtp_account(const QString& email) {
    return Json{{"kind", "smtp"}, {"email", email.toStdString()}, {"vault_key", "smtp:x"}};
}

inline Schedule always_open() {
    Schedule s;
    s.hourly = 1000;
    s.daily = 10000;
    s.start = QStringLiteral("00:00");
    s.end = QStringLiteral("23:59");
    s.days = {0, 1, 2, 3, 4, 5, 6};
    s.zone = QStringLiteral("UTC");
    s.jitter = false;
    return s;
}

}  // namespace tellvane::bench
