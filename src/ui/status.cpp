/*
 * Translates internal status words into the Polish text shown to the user, through one constant
 * table and a lookup that never adds to it.
 */
#include "ui/status.h"

namespace tellvane {

const QHash<QString, QString> STATUS{
    {"pending", "W kolejce"},
    {"ready", "Gotowa"},
    {"running", "W toku"},
    {"paused", "Wstrzymana"},
    {"stopped", "Zatrzymana"},
    {"completed", "Zakończona"},
    {"sent", "Przyjęta przez dostawcę"},
    {"failed", "Błąd"},
    {"invalid", "Do poprawy"},
    {"excluded", "Wykluczony"},
    {"duplicate", "Wysłano wcześniej"},
    {"held", "Do sprawdzenia"},
    {"retry", "Ponowienie"},
    {"auth", "Połącz ponownie"},
    {"wait", "Skrzynka czeka"},
    {"quota", "Limit skrzynki"},
    {"uncertain", "Wynik nieznany"},
    {"inflight", "Przekazywanie"},
};

QString status_label(const QString& word) {
    // Keys match by exact case: "ready" gives "Gotowa", while "Ready" comes back unchanged.
    return STATUS.value(word, word);
}

}  // namespace tellvane
