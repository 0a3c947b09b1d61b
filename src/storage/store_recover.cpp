/*
 * Settles what an interrupted run left behind: 'inflight' messages and attempts become
 * 'uncertain', and 'running' campaigns are paused with a note for the user.
 */
#include "storage/store.h"

namespace tellvane {

void Store::recover() const {
    connect(true, [](sqlite::Connection& c) {
        // 'uncertain' still counts as holding in HeldLookup, so the interrupted attempt goes on
        // blocking a duplicate.
        c.prepare("UPDATE messages SET status = 'uncertain', reason = ? WHERE status = 'inflight'")
            .bind_all("Przerwa podczas wysyłki. Sprawdź folder Wysłane przed ponowieniem.")
            .run();
        // `finished` stays empty: nobody knows when, or whether, the message went out.
        c.prepare("UPDATE attempts SET status = 'uncertain', reason = ? WHERE status = 'inflight'")
            .bind_all("Przerwa podczas wysyłki; wynik nieznany.")
            .run();
        c.prepare("UPDATE campaigns SET state = 'paused', note = ? WHERE state = 'running'")
            .bind_all("Aplikacja została ponownie otwarta. Sprawdź historię i wznów.")
            .run();
    });
}

}  // namespace tellvane
