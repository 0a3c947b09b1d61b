/*
 * Checks the exact text that campaign_export_csv() writes: how a subject is quoted and defused,
 * when the column of attachments appears, and one whole file byte for byte. The tests fill
 * MessageSummary values by hand, so neither a database nor a window is involved. Subjects are
 * compared through written_subject(), which cuts the known fields off both ends of the row.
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
    // Section 0 is the headings and section 1 the only message; this works because no subject used
    // here contains a line break.
    const QString row = text.section(QStringLiteral("\r\n"), 1, 1);
    const QString head = QStringLiteral("2;a@example.com;");
    const QString tail = QStringLiteral(";Przyjęta przez dostawcę;;;;;;;;");
    EXPECT_TRUE(row.startsWith(head) && row.endsWith(tail)) << row.toStdString();
    // Cut by length and not by splitting at semicolons, since the cell may contain some itself, as
    // "x;=1+1;y" does.
    return row.mid(head.size(), row.size() - head.size() - tail.size());
}

TEST(CampaignExport, DefusesFormulasAndQuotesOnlyWhatNeedsIt) {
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
        {"Ala, Ola", "Ala, Ola"},
        {"a=b+c", "a=b+c"},
        {"   ", "   "},
        {"Zwykły temat", "Zwykły temat"},
    };
    // An apostrophe is added when the first character after leading blanks is a formula sign, its
    // full-width forms included, or when the text starts with a tab. A sign further in, as in
    // a=b+c, is left alone. Quotes go around the apostrophe, so =a;b becomes "'=a;b".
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
    MessageSummary without = with_files;
    without.line = 3;
    without.attachments.clear();
    const MessageSummary messages[] = {with_files, without};
    const QStringList rows =
        QString::fromUtf8(campaign_export_csv(messages)).split(QStringLiteral("\r\n"));
    EXPECT_TRUE(rows[0].endsWith(";Odpowiedź;Załączniki")) << rows[0].toStdString();
    // The names share one cell, joined by a semicolon and a space, hence the quotes; the
    // apostrophe is there because the first name starts with an equals sign.
    EXPECT_EQ(rows[1],
              "2;a@example.com;;Przyjęta przez dostawcę;;;;;;;;;\"'=faktura.pdf; Łódź.pdf\"");
    // A message without files still gets the empty last field, so its row has as many columns as
    // the headings.
    EXPECT_EQ(rows[2], "3;a@example.com;;Przyjęta przez dostawcę;;;;;;;;;");
    EXPECT_FALSE(QString::fromUtf8(campaign_export_csv({&without, 1})).contains("Załączniki"));
}

// What Excel with Polish settings needs to open the file in columns: the mark that says UTF-8,
// semicolons, CR LF, and headings and states in the user's language.
TEST(CampaignExport, IsWrittenAsPolishExcelReadsIt) {
    MessageSummary sent;
    sent.line = 2;
    sent.email = QStringLiteral("ania@example.com");
    sent.subject = QStringLiteral("Oferta dla Ani");
    sent.status = QStringLiteral("sent");
    sent.rfc_message_id = QStringLiteral("<1@example.com>");
    sent.provider_message_id = QStringLiteral("abc");
    // Copied before `sent` is marked as answered, so this row has no answer; `refused` is copied
    // afterwards and has its inbox cleared instead.
    MessageSummary bounced = sent;
    bounced.line = 4;
    bounced.inbox.bounce = QStringLiteral("soft_bounce");
    bounced.inbox.bounce_status = QStringLiteral("4.2.2");
    bounced.inbox.complained = true;
    sent.inbox.answered = true;
    MessageSummary refused = sent;
    refused.line = 3;
    refused.status = QStringLiteral("invalid");
    refused.reason = QStringLiteral("Pusty temat wiadomości.");
    refused.rfc_message_id.clear();
    refused.provider_message_id.clear();
    refused.inbox = {};
    const MessageSummary messages[] = {sent, refused, bounced};
    // The three raw bytes are the UTF-8 mark, put in front because toUtf8() adds none. A flag that
    // is set reads "tak" and one that is not leaves its field empty.
    EXPECT_EQ(
        campaign_export_csv(messages),
        QByteArray("\xEF\xBB\xBF") +
            QStringLiteral("Wiersz;E-mail;Temat;Stan;Uwagi;Message-ID;Identyfikator u dostawcy;"
                           "Odbicie;Kod odbicia;Wypisanie;Skarga;Odpowiedź\r\n"
                           "2;ania@example.com;Oferta dla Ani;Przyjęta przez dostawcę;;"
                           "<1@example.com>;abc;;;;;tak\r\n"
                           "3;ania@example.com;Oferta dla Ani;Do poprawy;Pusty temat "
                           "wiadomości.;;;;;;;\r\n"
                           "4;ania@example.com;Oferta dla Ani;Przyjęta przez dostawcę;;"
                           "<1@example.com>;abc;tymczasowe;4.2.2;;tak;\r\n")
                .toUtf8());
}

}  // namespace
}  // namespace tellvane
