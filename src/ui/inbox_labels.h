#pragma once

#include <QString>
#include <QStringList>

namespace tellvane {

// How the program names what came back to the mailbox after a campaign: the kind as the
// history's filter and its "Rodzaj" column show it ("Odbicie"), and what it says about the
// message ("Trwałe 5.1.1").
QString inbox_kind_label(const QString& kind);
QString inbox_result_label(const QString& kind, const QString& status);

// The history's filter entries for what came back, in order, and the kinds each one keeps.
inline const QStringList INBOX_FILTERS{"Odbicie", "Wypisanie", "Skarga", "Odpowiedź",
                                       "Autoodpowiedź"};
QStringList inbox_filter_kinds(int entry);

class InboxWorker;

// What the reading of the mailboxes has to tell the user now, one line: a failure until a
// reading succeeds, the progress of a long reading, the messages left for the next one; empty
// while all is well.
QString inbox_reading_line(const InboxWorker& inbox);

// Shown for a bounce whose failed address the notice never named.
inline const QString UNKNOWN_RECIPIENT = QStringLiteral("adres nieznany");

}  // namespace tellvane
