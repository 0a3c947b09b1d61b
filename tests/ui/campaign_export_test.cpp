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
    const QString row = text.section(QStringLiteral("\r\n"), 1, 1);
    const QString head = QStringLiteral("2,a@example.com,");
    const QString tail = QStringLiteral(",sent,,,");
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

}  // namespace
}  // namespace tellvane
