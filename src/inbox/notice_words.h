#pragma once

#include "inbox/text_scan.h"

#include <QStringList>

namespace tellvane {

// The words delivery notices are known by, folded (lower case, no accents) as fold() makes the
// text they are looked for in. Each list is matched as whole words.

// Local parts of the addresses mail systems send notices from; an Exchange server's own
// mailbox is "MicrosoftExchange" followed by a hexadecimal number.
inline const QStringList DAEMON_LOCAL_PARTS = {"mailer-daemon", "mailerdaemon", "mail-daemon",
                                               "maildaemon",    "postmaster",   "mdaemon"};
inline const QString EXCHANGE_MAILBOX_PREFIX = QStringLiteral("microsoftexchange");
// Display names of those senders.
inline const PhraseList DAEMON_NAMES = {
    "mail delivery system", "mail delivery subsystem", "mailer-daemon",  "mailer daemon",
    "postmaster",           "mail administrator",      "system pocztowy"};

// Subjects that on their own make a message a failure notice.
inline const PhraseList FAILURE_SUBJECTS = {
    "undeliverable",
    "undelivered mail",
    "undelivered message",
    "delivery status notification (failure)",
    "delivery failure",
    "delivery failed",
    "failure notice",
    "mail delivery failed",
    "returned mail",
    "mail system error",
    "non-delivery",
    "nondeliverable",
    "delivery has failed",
    "message not delivered",
    "niedostarczalne",
    "niedostarczona",
    "niedostarczono",
    "niedoreczona",
    "nie mozna dostarczyc",
    "nie doreczono",
    "zwrot wiadomosci",
    "wiadomosc nie zostala dostarczona",
    "blad dostarczenia",
    "blad doreczenia",
    "unzustellbar",
    "nicht zustellbar",
    "zustellung fehlgeschlagen",
};
// Subjects that on their own make a message a notice of a delay.
inline const PhraseList DELAY_SUBJECTS = {
    "delivery status notification (delay)",
    "delayed mail",
    "delivery delayed",
    "message delayed",
    "delivery delay",
    "warning: could not send message",
    "opozniona wiadomosc",
    "opoznienie doreczenia",
    "zustellung verzogert",
};
// A subject word that means a delay only when a mail system sent the message (Exim writes
// "Warning: message … delayed 24 hours").
inline const PhraseList SYSTEM_DELAY_WORDS = {"delayed", "opozniona", "verzogert"};

// Failure wording that, from a mail system's address, makes a notice of a message with an
// ordinary subject.
inline const PhraseList FAILURE_WORDS = {"could not be delivered",
                                         "couldn't be delivered",
                                         "undeliverable",
                                         "permanent error",
                                         "delivery has failed",
                                         "delivery to the following",
                                         "wasn't able to deliver",
                                         "unable to deliver",
                                         "nie mozna dostarczyc",
                                         "nie zostala dostarczona",
                                         "nie mogla zostac dostarczona",
                                         "nie udalo sie dostarczyc",
                                         "nie udalo sie doreczyc",
                                         "konnte nicht zugestellt werden"};

// What comes right before the failed address (the address follows within a few lines).
inline const PhraseList RECIPIENT_INTROS = {
    "following address(es) failed",
    "following addresses had permanent fatal errors",
    "following addresses had transient non-fatal errors",
    "to the following address",
    "to the following addresses",
    "to the following recipient",
    "following recipient",
    "following recipients",
    "delivery has failed to these recipients",
    "could not be delivered to",
    "couldn't be delivered to",
    "your message to",
    "the address to which the message has not yet been delivered is",
    "original-recipient:",
    "final-recipient:",
    "recipient address:",
    "rcpt to:",
    "do nastepujacych adresatow",
    "do nastepujacych odbiorcow",
    "do nastepujacego adresata",
    "do nastepujacego odbiorcy",
    "do adresata",
    "do odbiorcy",
    "twoja wiadomosc do",
    "wiadomosc do",
    "adres odbiorcy:",
    "adresat:",
    "odbiorca:",
    "an die folgenden empfanger",
    "folgenden empfanger",
    "folgende adresse",
};

// What says the failure may pass: a delay, a full mailbox, a temporary error.
inline const PhraseList SOFT_WORDS = {
    "transient",
    "temporary",
    "temporarily",
    "delayed",
    "not yet been delivered",
    "will continue",
    "will retry",
    "still trying",
    "quota",
    "mailbox full",
    "mailbox is full",
    "over quota",
    "insufficient storage",
    "exceeded storage",
    "skrzynka jest pelna",
    "skrzynka odbiorcy jest pelna",
    "przepelniona",
    "przepelnienie",
    "brak miejsca",
    "przekroczony limit",
    "przekroczono limit",
    "tymczasowy",
    "tymczasowo",
    "opoznienie",
    "nie zostala jeszcze dostarczona",
    "postfach ist voll",
    "vorubergehend",
};

// Where the returned copy of the message begins in a notice's text; the failed address and
// the server's words stand before it. A quoted header line (Return-Path, Received) is such a
// beginning too.
inline const PhraseList COPY_MARKERS = {
    "below this line is a copy of the message",
    "this is a copy of the message",
    "original message follows",
    "unsent message follows",
    "returned message follows",
    "original message headers",
    "message headers follow",
    "-----original message-----",
    "header of the original message",
    "kopia wiadomosci",
    "kopia oryginalnej wiadomosci",
    "oryginalna wiadomosc",
    "naglowki oryginalnej wiadomosci",
    "kopia naglowkow",
    "ursprungliche nachricht",
    "ursprunglichen nachricht",
};
inline const QStringList COPY_HEADER_LINES = {"return-path:", "received:"};

}  // namespace tellvane
