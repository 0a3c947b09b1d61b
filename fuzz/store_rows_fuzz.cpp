// The store trusts nothing it reads back: a database may have been edited by hand, restored
// from an old backup or written by a broken earlier build. The readers of the JSON columns
// (account, schedule, headers, source) must turn any stored text, valid UTF-8 or not, into a
// usable row, or refuse the schedule with a ValidationError.
//
// Pieces: account, schedule, headers, source, in that order.

#include "core/errors.h"
#include "fuzz_input.h"
#include "storage/sqlite.h"
#include "storage/store_rows.h"

#include <string>

using namespace tellvane;
using tellvane::fuzz::expect;

namespace {

sqlite::Connection& database() {
    // One connection for the whole run: opening one per input would be most of the work.
    static sqlite::Connection connection(QStringLiteral(":memory:"));
    static const bool created = [] {
        connection.exec(
            "CREATE TABLE campaigns(id, name, account, schedule, state, created, note, "
            "completed_at);"
            "CREATE TABLE messages(id, campaign_id, line, email, subject, html, headers, source, "
            "fingerprint, send_after, status, reason, attempts, rfc_message_id, "
            "provider_message_id);");
        return true;
    }();
    (void)created;
    return connection;
}

std::string bytes(QByteArrayView piece) {
    return std::string(piece.data(), static_cast<std::size_t>(piece.size()));
}

void read_campaign(sqlite::Connection& c, const std::string& account, const std::string& schedule) {
    c.exec("DELETE FROM campaigns");
    c.prepare("INSERT INTO campaigns VALUES(1, 'n', ?, ?, 'ready', 0, '', NULL)")
        .bind_all(account, schedule)
        .run();
    auto row = c.prepare(
        (std::string("SELECT ") + store_rows::CAMPAIGN_COLUMNS + " FROM campaigns").c_str());
    expect(row.step(), "campaign row missing");
    try {
        const Campaign campaign = store_rows::campaign_from(row);
        expect(campaign.account.is_object(), "account is not an object");
        store_rows::account_email(campaign.account);
        // What the store writes back for a schedule it read must read as the same schedule.
        expect(Schedule::from_dict(campaign.schedule.asdict()) == campaign.schedule,
               "schedule does not survive being written back");
        try {
            campaign.schedule.validate();
        } catch (const ValidationError&) {
        }
    } catch (const ValidationError& error) {
        expect(!error.message.isEmpty(), "refusal without a message");
    }
}

void read_message(sqlite::Connection& c, const std::string& headers, const std::string& source) {
    c.exec("DELETE FROM messages");
    c.prepare(
         "INSERT INTO messages VALUES(1, 1, 2, 'a@example.com', 's', 'h', ?, ?, '', 0, "
         "'pending', '', 0, '', '')")
        .bind_all(headers, source)
        .run();
    auto row = c.prepare(
        (std::string("SELECT ") + store_rows::MESSAGE_COLUMNS + " FROM messages").c_str());
    expect(row.step(), "message row missing");
    const Record record = store_rows::message_from(row);
    expect(record.source.json().is_object(), "source is not an object");
    record.is_html();
    // The headers go back into the column in the same form.
    expect(store_rows::headers_from(store_rows::headers_json(record.headers)) == record.headers,
           "headers do not survive being written back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tellvane::fuzz::FuzzInput input(data, size);
    const std::string account = bytes(input.next_bytes());
    const std::string schedule = bytes(input.next_bytes());
    const std::string headers = bytes(input.next_bytes());
    const std::string source = bytes(input.next_bytes());
    sqlite::Connection& c = database();
    read_campaign(c, account, schedule);
    read_message(c, headers, source);
    return 0;
}
