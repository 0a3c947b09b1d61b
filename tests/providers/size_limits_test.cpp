/*
 * Checks how the size of a record's attachments is judged against the account's transport before
 * anything is sent. Records and accounts are built in memory. size_problem gives the refusal text
 * for one record, or nothing, while apply_size_limits marks the oversized ones in a whole list.
 */
#include "providers/size_limits.h"

#include "message/mime.h"
#include "testsupport/qt_print.h"

#include <gtest/gtest.h>

namespace tellvane {
namespace {

// A negative size gives a record with no attachment, while 0 would still add one. The size is only
// a number in the attachment's entry; no file of that length is made.
Record with_file(qint64 size) {
    Record r;
    r.email = "ola@example.com";
    r.subject = "Faktura";
    r.html = "<p>Dzień dobry</p>";
    r.status = "pending";
    r.fingerprint = "f";
    if (size >= 0)
        r.attachments.push_back({"plik.pdf", "application/pdf", size, QString(64, u'a'), {}});
    return r;
}

Json account(const char* kind) {
    return {{"kind", kind}, {"email", "jan@firma.pl"}};
}

// Before launch, each transport's limit decides from the message's estimated size; a message
// without files is never judged, however long its text.
TEST(SizeLimits, EachTransportRefusesWhatItCannotCarry) {
    const struct {
        const char* kind;
        qint64 fits;
        qint64 too_large;
    } cases[] = {
        {"smtp", 18'000'000, 19'000'000},
        {"gmail", 25'000'000, 25'000'001},
        {"sendgrid", 21'000'000, 23'000'000},
        {"microsoft", 2'100'000, 2'300'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(size_problem(account(c.kind), with_file(c.fits)), std::nullopt);
        EXPECT_NE(size_problem(account(c.kind), with_file(c.too_large)), std::nullopt);
        Record long_text = with_file(-1);
        long_text.html = QByteArray(40'000'000, 'x');
        EXPECT_EQ(size_problem(account(c.kind), long_text), std::nullopt);
    }
    // 26'000'000 bytes read as 26 MB, so the text counts in millions of bytes, not in units of
    // 1024 * 1024.
    EXPECT_EQ(*size_problem(account("gmail"), with_file(26'000'000)),
              QString::fromUtf8("Załączniki mają razem 26 MB, a Gmail przyjmuje najwyżej 25 MB "
                                "załączników w jednej wiadomości. Zmniejsz załączniki."));
}

TEST(SizeLimits, OnlyPendingRecordsBecomeInvalid) {
    std::vector<Record> records = {with_file(30'000'000), with_file(1000), with_file(30'000'000)};
    // As oversized as record 0 but already invalid, so its first reason must survive.
    records[2].status = "invalid";
    records[2].reason = "Pusty temat wiadomości.";
    apply_size_limits(account("smtp"), records);
    EXPECT_EQ(records[0].status, "invalid");
    EXPECT_EQ(records[0].reason, smtp_default_too_large(estimated_message_size(records[0])));
    // It was "f" before the call, so an empty value shows it was cleared.
    EXPECT_TRUE(records[0].fingerprint.isEmpty());
    EXPECT_EQ(records[1].status, "pending");
    EXPECT_EQ(records[2].reason, "Pusty temat wiadomości.");
}

}  // namespace
}  // namespace tellvane
