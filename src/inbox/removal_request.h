#pragma once

#include "inbox/received_mail.h"
#include "inbox/text_scan.h"

#include <QString>
#include <QStringList>

namespace tellvane {

// How people ask, in Polish and in English, to be taken off a list, folded (lower case, no
// accents: "usun mnie" matches "Usuń mnie"). Matched as whole words in the first lines of a
// reply, and in the subject of a message that is no reply (a reply's subject is ours).
inline const PhraseList REMOVAL_PHRASES = {
    "wypisz",
    "wypiszcie",
    "wypisac",
    "wypisanie",
    "rezygnuje",
    "rezygnacja",
    "usun mnie",
    "usuncie mnie",
    "usunac mnie",
    "usun moj adres",
    "usunac moj adres",
    "nie chce otrzymywac",
    "prosze nie wysylac",
    "nie przysylac",
    "unsubscribe",
    "remove me",
    "take me off",
    "opt out",
    "opt-out",
};
// Words that ask it only when they make a line on their own.
inline const QStringList REMOVAL_LINES = {"stop"};

// The lines a reply's writer typed above what they quote, at most this many.
inline constexpr int REMOVAL_LINES_READ = 5;

// The phrase with which the subject or the first lines of `mail` ask to be removed, quoted for
// the user; empty when none does.
QString removal_phrase(const ReceivedMail& mail, const QString& text);

}  // namespace tellvane
