/*
 * Builds the Polish sentences shown when a workbook cannot be taken. The functions keep no state:
 * most return fixed text, and a few fill in a sheet's name or a limit. The readers wrap the text
 * in a ValidationError at the point of failure, while headers() and no_recipients() are handed to
 * ListImport for it to use.
 */
#pragma once

#include <QString>
#include <QStringList>

// The sentences a workbook is refused with, each in this one place.
namespace tellvane::workbook_errors {

inline QString cannot_open() {
    return QStringLiteral("Nie można otworzyć pliku arkusza.");
}
inline QString cannot_read() {
    return QStringLiteral("Nie można odczytać pliku arkusza.");
}
// The general refusal: faulty XML, rows out of order, cells off the sheet and a shared string
// index past the table all end here.
inline QString corrupt() {
    return QStringLiteral(
        "Plik arkusza jest uszkodzony lub niekompletny. Otwórz go w programie, "
        "w którym powstał, i zapisz ponownie.");
}
inline QString compression() {
    return QStringLiteral(
        "Plik arkusza jest spakowany metodą, której program nie obsługuje. "
        "Zapisz go ponownie w Excelu lub LibreOffice.");
}
inline QString bomb() {
    return QStringLiteral(
        "Plik arkusza po rozpakowaniu byłby podejrzanie duży, więc nie zostanie "
        "wczytany.");
}
inline QString encrypted() {
    return QStringLiteral("Arkusz jest chroniony hasłem. Zapisz go bez hasła i wczytaj ponownie.");
}
inline QString entities() {
    return QStringLiteral(
        "Plik arkusza zawiera deklaracje XML (encje), których program ze "
        "względów bezpieczeństwa nie wczytuje. Zapisz go ponownie w Excelu lub "
        "LibreOffice.");
}
inline QString xls() {
    return QStringLiteral(
        "To plik w starym formacie Excela (.xls). Otwórz go w Excelu lub "
        "LibreOffice i zapisz jako .xlsx.");
}
inline QString xlsb() {
    return QStringLiteral(
        "To skoroszyt binarny Excela (.xlsb). Otwórz go w Excelu i zapisz jako "
        ".xlsx.");
}
inline QString not_a_sheet() {
    return QStringLiteral("Ten plik nie jest arkuszem .xlsx ani .ods.");
}
// Both places are filled by one arg() call. Chained calls would let a requested name containing
// "%2" take in the list of sheets.
inline QString no_such_sheet(const QString& name, const QStringList& sheets) {
    return QStringLiteral("W skoroszycie nie ma arkusza „%1”. Arkusze: %2.")
        .arg(name, sheets.join(QStringLiteral(", ")));
}
// The figure is part of the sentence and does not follow MAX_CSV_BYTES, so a change to that limit
// needs one here too.
inline QString text_limit() {
    return QStringLiteral("Tekst w arkuszu przekracza 20 MB.");
}
inline QString binary() {
    return QStringLiteral("Plik arkusza zawiera znaki binarne.");
}
// The caller passes the limit it checked, so number and check stay together.
inline QString too_many_sheets(int most) {
    return QStringLiteral(
               "Skoroszyt ma więcej niż %1 arkuszy. Zapisz arkusz z listą odbiorców w osobnym "
               "pliku i wczytaj go.")
        .arg(most);
}
inline QString empty_sheet(const QString& sheet) {
    return QStringLiteral("Arkusz „%1” jest pusty.").arg(sheet);
}
// Speaks of the first row that is not empty because SheetTable drops rows without cells: the
// header may well stand in row 3.
inline QString headers() {
    return QStringLiteral(
        "Nagłówki w pierwszym niepustym wierszu arkusza muszą być niepuste i niepowtarzalne.");
}
inline QString no_recipients(const QString& sheet) {
    return QStringLiteral("Arkusz „%1” nie zawiera odbiorców.").arg(sheet);
}

}  // namespace tellvane::workbook_errors
