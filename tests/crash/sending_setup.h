#pragma once

// What the crash tests send with: a real SMTP account on the local server and a schedule that
// never makes the worker wait for a window.

#include "providers/account.h"
#include "schedule/schedule.h"

namespace tellvane::testing {

inline Account local_smtp_account(int port) {
    Account account;
    account.kind = KIND_SMTP;
    account.email = QStringLiteral("nadawca@firma.test");
    account.vault_key = vault_key(KIND_SMTP, account.email);
    account.name = QStringLiteral("Biuro Firmy");
    account.host = QStringLiteral("127.0.0.1");
    account.login = account.email;
    account.port = port;
    account.security = SMTP_SSL_TLS;
    return account;
}

// As permissive as the rules allow: any hour of any day, as fast as the hourly limit lets
// it, with no jitter to vary the spacing.
inline Schedule permissive_schedule() {
    Schedule schedule;
    schedule.hourly = 1000;
    schedule.daily = 10000;
    schedule.start = QStringLiteral("00:00");
    schedule.end = QStringLiteral("23:59");
    schedule.days = {0, 1, 2, 3, 4, 5, 6};
    schedule.jitter = false;
    return schedule;
}

}  // namespace tellvane::testing
