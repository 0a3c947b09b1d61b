/*
 * Turns the kinds of findings about returned mail into the Polish words the history shows, and a
 * filter choice back into kinds. The order of INBOX_FILTERS ties the two directions together: the
 * indices used for labels and the case numbers of the filter switch both follow it, so an entry
 * moved there must be moved in both. The last function reduces the worker's note to a line worth
 * showing.
 */
#include "ui/inbox_labels.h"

#include "inbox/finding.h"
#include "inbox/inbox_texts.h"
#include "inbox/inbox_worker.h"

namespace tellvane {

QString inbox_kind_label(const QString& kind) {
    if (kind == FINDING_HARD_BOUNCE || kind == FINDING_SOFT_BOUNCE)
        return INBOX_FILTERS[0];
    if (kind == FINDING_UNSUBSCRIBE)
        return INBOX_FILTERS[1];
    if (kind == FINDING_COMPLAINT)
        return INBOX_FILTERS[2];
    if (kind == FINDING_REPLY)
        return INBOX_FILTERS[3];
    if (kind == FINDING_AUTO_REPLY)
        return INBOX_FILTERS[4];
    // A kind not listed above comes back as it is, so it shows under its raw name and not as a
    // blank.
    return kind;
}

QString inbox_result_label(const QString& kind, const QString& status) {
    // The space belongs to the code, so an empty status leaves none trailing.
    const QString code = status.isEmpty() ? QString() : u' ' + status;
    if (kind == FINDING_HARD_BOUNCE)
        return QStringLiteral("Trwałe") + code;
    if (kind == FINDING_SOFT_BOUNCE)
        return QStringLiteral("Tymczasowe") + code;
    if (kind == FINDING_UNSUBSCRIBE)
        return QStringLiteral("Prośba o wypisanie");
    if (kind == FINDING_COMPLAINT)
        return QStringLiteral("Zgłoszenie spamu");
    if (kind == FINDING_REPLY)
        return QStringLiteral("Odpowiedź odbiorcy");
    if (kind == FINDING_AUTO_REPLY)
        return QStringLiteral("Odpowiedź automatyczna");
    return kind;
}

QStringList inbox_filter_kinds(int entry) {
    switch (entry) {
        case 0:
            return {FINDING_HARD_BOUNCE, FINDING_SOFT_BOUNCE};
        case 1:
            return {FINDING_UNSUBSCRIBE};
        case 2:
            return {FINDING_COMPLAINT};
        case 3:
            return {FINDING_REPLY};
        case 4:
            return {FINDING_AUTO_REPLY};
        default:
            // An index outside 0 to 4 gives an empty list; what that means is up to the caller.
            return {};
    }
}

QString inbox_reading_line(const InboxWorker& inbox) {
    const QString note = inbox.note.get();
    if (note == INBOX_DONE_NOTE)
        return {};
    // A failure left over from mailboxes no longer read is no longer true.
    if (note.startsWith(INBOX_FAILURE_PREFIX) && !inbox.failed.load())
        return {};
    return note;
}

}  // namespace tellvane
