#include "storage/store.h"

namespace tellvane {

void Store::recover() const {
    connect(true, [](sqlite::Connection& c) {
        c.prepare("UPDATE messages SET status = 'uncertain', reason = ? WHERE status = 'inflight'")
            .bind_all("Przerwa podczas wysyłki. Sprawdź folder Wysłane przed ponowieniem.")
            .run();
        // `finished` stays empty: nobody knows when, or whether, the message went out.
        c.prepare("UPDATE attempts SET status = 'uncertain', reason = ? WHERE status = 'inflight'")
            .bind_all("Przerwa podczas wysyłki; wynik nieznany.")
            .run();
        // Starting the program never sends by itself: a campaign waiting out its mailbox's quota
        // waits for the user too. The mailbox's wait itself stays and still holds it back.
        c.prepare(
             "UPDATE campaigns SET state = 'paused', note = ?, resume_at = NULL "
             "WHERE state = 'running' OR resume_at IS NOT NULL")
            .bind_all("Aplikacja została ponownie otwarta. Sprawdź historię i wznów.")
            .run();
    });
}

}  // namespace tellvane
