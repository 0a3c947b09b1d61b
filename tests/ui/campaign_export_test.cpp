/*
 * Checks the CSV text that campaign_export_csv builds from message summaries, with no window and
 * no file on disk. One test sends subjects one at a time through a helper that cuts the subject
 * cell back out of its row; the other exports two messages together and compares whole rows. Both
 * read the raw text with its quotes, so a change in quoting fails here even where a CSV reader
 * would see the same values.
 */
#include "ui/pages/campaign_export.h"
#include "testsupport/qt_print.h"

#include <gtest/gtest.h>

namespace tellvane {
namespace {

// The subject cell exactly as written, between the fields around it.
QString written_subject(const QString& subject) {
    MessageSummary message;
    message.line = 2;
    message.email = QStringLiteral("a@example.com");
    message.subject = subject;
    message.status = QStringLiteral("sent");
    const QString text = QString::fromUtf8(campaign_export_csv({&message, 1}));
    // Section 0 is the header, so section 1 is the message; a subject with CR LF inside would be
    // cut short here.
    const QString row = text.section(QStringLiteral("\r\n"), 1, 1);
    const QString head = QStringLiteral("2,a@example.com,");
    const QString tail = QStringLiteral(",sent,,,");
    // The tail also pins the three empty fields after the status, and that no attachments column
    // follows them.
    EXPECT_TRUE(row.startsWith(head) && row.endsWith(tail)) << row.toStdString();
    return row.mid(head.size(), row.size() - head.size() - tail.size());
}

TEST(CampaignExport, DefusesFormulasWhateverTheSpreadsheetSplitsOn) {
    const std::pair<QString, QString> cases[] = {
        {"x;=1+1;y", "\"x;=1+1;y\""},  // Polish Excel splits here, so it must be quoted
        {"Ala; Ola", "\"Ala; Ola\""},
        {" =1+1", "' =1+1"},
        {" \u00A0 @SUM(A1)", "' \u00A0 @SUM(A1)"},
        {"\uFF1D1+1", "'\uFF1D1+1"},
        {"\uFF0B48 600", "'\uFF0B48 600"},
        {"\uFF0D5", "'\uFF0D5"},
        {"\uFF20home", "'\uFF20home"},
        {"\tx", "'\tx"},
        {"=a;b", "\"'=a;b\""},
        {"a=b+c", "a=b+c"},
        {"   ", "   "},
        {"Zwykły temat", "Zwykły temat"},
    };
    for (const auto& [subject, cell] : cases)
        EXPECT_EQ(written_subject(subject), cell) << subject.toStdString();
}

// The names are listed only for a campaign that has files, and are defused like any text.
TEST(CampaignExport, ListsTheFilesOfEachMessageWhenThereAreAny) {
    MessageSummary with_files;
    with_files.line = 2;
    with_files.email = QStringLiteral("a@example.com");
    with_files.status = QStringLiteral("sent");
    with_files.attachments = {QStringLiteral("=faktura.pdf"), QStringLiteral("Łódź.pdf")};
    // Copied while the files are still set and cleared afterwards: its row must still end with an
    // empty eighth field.
    MessageSummary without = with_files;
    without.line = 3;
    without.attachments.clear();
    const MessageSummary messages[] = {with_files, without};
    const QStringList rows =
        QString::fromUtf8(campaign_export_csv(messages)).split(QStringLiteral("\r\n"));
    EXPECT_TRUE(rows[0].endsWith(",provider_message_id,attachments")) << rows[0].toStdString();
    EXPECT_EQ(rows[1], "2,a@example.com,,sent,,,,\"'=faktura.pdf; Łódź.pdf\"");
    EXPECT_EQ(rows[2], "3,a@example.com,,sent,,,,");
}

}  // namespace
}  // namespace tellvane
