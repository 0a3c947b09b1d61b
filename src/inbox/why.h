/*
 * Polish sentences that tell the user why a received message was taken for a bounce, a delay, a
 * complaint, an unsubscribe request, an automatic answer, a reply or nothing of the kind. They are
 * constants without logic; where one holds %1, the caller has to fill it in before showing it.
 */
#pragma once

#include <QString>

namespace tellvane {

// The classifier's one sentence on why a message is what it found, as the history and
// `tellvane-cli inbox` show it. "%1" is filled with the status, the header or the phrase.
inline const QString WHY_DSN_FAILED =
    QStringLiteral("Raport o niedoręczeniu (RFC 3464): Action: failed, status %1.");
// The text itself calls the error a passing one, so it does not suit an address given up for good.
inline const QString WHY_DSN_FULL = QStringLiteral(
    "Raport o niedoręczeniu ze statusem %1: skrzynka jest pełna albo wiadomość za duża, "
    "to błąd przejściowy.");
inline const QString WHY_DSN_TEMPORARY =
    QStringLiteral("Raport o niedoręczeniu z przejściowym statusem %1.");
inline const QString WHY_DSN_DELAYED = QStringLiteral(
    "Raport o opóźnieniu (Action: delayed): serwer odbiorcy wciąż próbuje doręczyć.");
// Here %1 is the report's Action value, not a status.
inline const QString WHY_DSN_DELIVERED =
    QStringLiteral("Raport o doręczeniu (Action: %1): wiadomość doszła.");
inline const QString WHY_COMPLAINT =
    QStringLiteral("Skarga odbiorcy w formacie ARF (Feedback-Type: %1).");
inline const QString WHY_FEEDBACK_OTHER =
    QStringLiteral("Raport ARF typu %1 nie jest skargą odbiorcy.");
inline const QString WHY_READ_RECEIPT =
    QStringLiteral("Potwierdzenie przeczytania wiadomości, nie odbicie.");
inline const QString WHY_NOTICE_HARD =
    QStringLiteral("Powiadomienie o niedoręczeniu bez raportu DSN (%1).");
inline const QString WHY_NOTICE_SOFT =
    QStringLiteral("Powiadomienie o opóźnieniu lub przejściowym błędzie doręczenia (%1).");
// Starts with a space because it continues another sentence; without it the two would run
// together.
inline const QString WHY_NO_RECIPIENT =
    QStringLiteral(" Nie udało się odczytać adresu, którego dotyczy.");
inline const QString WHY_TOKEN =
    QStringLiteral("Prośba o wypisanie wysłana z nagłówka List-Unsubscribe naszej wiadomości.");
inline const QString WHY_PHRASE = QStringLiteral("Odpowiedź z prośbą o wypisanie (%1).");
inline const QString WHY_AUTO_REPLY = QStringLiteral("Automatyczna odpowiedź (%1).");
inline const QString WHY_REPLY =
    QStringLiteral("Odpowiedź na wiadomość wskazaną w In-Reply-To lub References.");
// Names each kind that was ruled out, so a new kind of finding means extending this text.
inline const QString WHY_NOTHING =
    QStringLiteral("Nic nie wskazuje na odbicie, skargę, wypisanie, autoodpowiedź ani odpowiedź.");
inline const QString WHY_NOT_MAIL = QStringLiteral("To nie jest wiadomość e-mail.");

}  // namespace tellvane
