/*
 * Fetches an account's suppression lists from SendGrid's web API and stores their new entries as
 * received reports. A scan first checks that the mailbox sent something in the window and that a
 * key exists, then takes the lists one after another, all counting against one message limit. For
 * each list the entries are fetched page by page from the stored position on, turned into reports,
 * sorted oldest first, cut to what the limit leaves and recorded in batches together with the
 * advanced position.
 */
#include "inbox/sendgrid_reader.h"

#include "core/address.h"
#include "core/errors.h"
#include "inbox/inbox_texts.h"
#include "inbox/web_api.h"
#include "providers/cancellation.h"
#include "providers/credentials.h"
#include "storage/store.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace tellvane {

namespace {

const QString SENDGRID = QStringLiteral("SendGrid");
// A list's reading stops here, far beyond what 90 days of one sender hold.
constexpr std::size_t MOST_ENTRIES = 200'000;

[[noreturn]] void unreadable() {
    throw RuntimeError(INBOX_API_UNREADABLE.arg(SENDGRID));
}

// The -1 stands for a time that is missing or no whole number; suppression_report drops such an
// entry.
qint64 created_of(const Json& entry) {
    const auto created = entry.find("created");
    return created != entry.end() && created->is_number_integer() ? created->get<qint64>() : -1;
}

// How each list is named to the user.
QString list_name(const QString& list) {
    if (list == SENDGRID_BOUNCES)
        return QStringLiteral("odbić (bounces)");
    if (list == SENDGRID_BLOCKS)
        return QStringLiteral("zablokowanych (blocks)");
    if (list == SENDGRID_SPAM_REPORTS)
        return QStringLiteral("zgłoszeń spamu (spam reports)");
    return QStringLiteral("wypisanych (unsubscribes)");
}

// The status decides for bounces alone; the other lists have one kind each, and a name not matched
// above counts as an unsubscribe.
QString kind_of(const QString& list, const QString& status) {
    if (list == SENDGRID_BOUNCES)
        return soft_bounce_status(status) ? FINDING_SOFT_BOUNCE : FINDING_HARD_BOUNCE;
    if (list == SENDGRID_BLOCKS)
        return FINDING_SOFT_BOUNCE;
    if (list == SENDGRID_SPAM_REPORTS)
        return FINDING_COMPLAINT;
    return FINDING_UNSUBSCRIBE;
}

// What "Pokaż wiadomość" shows for an entry: a short message in SendGrid's words.
QByteArray entry_text(const QString& list, const QString& email, qint64 created,
                      const QString& status, const QString& reason) {
    // Status and reason are left out when empty, so the body may be the address line alone.
    QString body = QStringLiteral("Adres: ") + email + QStringLiteral("\r\n");
    if (!status.isEmpty())
        body += QStringLiteral("Status: ") + status + QStringLiteral("\r\n");
    if (!reason.isEmpty())
        body += QStringLiteral("Powód: ") + reason + QStringLiteral("\r\n");
    const QDateTime at = QDateTime::fromSecsSinceEpoch(created, Qt::UTC);
    return (QStringLiteral("From: SendGrid\r\nSubject: SendGrid: lista ") + list_name(list) +
            QStringLiteral("\r\nDate: ") + at.toString(Qt::RFC2822Date) +
            QStringLiteral("\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8"
                           "\r\n\r\n") +
            body)
        .toUtf8();
}

}  // namespace

// Turns one entry into a report without touching the store or the network. An unusable address or
// time gives nothing, so one bad entry is skipped and the rest of the list is still read.
std::optional<ReceivedReport> suppression_report(const QString& list, const Json& entry) {
    const qint64 created = created_of(entry);
    QString email;
    try {
        email = address(member_text(entry, "email"));
    } catch (const ValidationError&) {
        return std::nullopt;
    }
    if (created < 0)
        return std::nullopt;
    ReceivedReport report;
    report.status = visible_line(member_text(entry, "status"), MAX_REPORT_STATUS);
    report.diagnostic = visible_line(member_text(entry, "reason"), MAX_REPORT_DIAGNOSTIC);
    // Needs the status set above, since a bounce is hard or soft by it.
    report.kind = kind_of(list, report.status);
    report.recipient = email;
    report.why = QStringLiteral("SendGrid: adres na liście ") + list_name(list) + u'.';
    report.source_key = "sendgrid:" + list + u':' + email + u':' + QString::number(created);
    report.received = static_cast<double>(created);
    report.text = entry_text(list, email, created, report.status, report.diagnostic);
    return report;
}

// The store and the vault are kept by reference and must outlive the reader.
SendGridReader::SendGridReader(const Store& store, CredentialStore& vault, std::stop_token stop,
                               InboxLimits limits, ProviderEndpoints endpoints)
    : store_(store),
      vault_(vault),
      stop_(std::move(stop)),
      limits_(limits),
      endpoints_(std::move(endpoints)) {}

InboxScan SendGridReader::read(const Account& account, double now, Progress* progress) {
    InboxScan scan;
    // Nothing sent from this mailbox in the window: nothing to come back.
    const auto window = store_.inbox_window(account.email, now);
    // Returns before the vault is opened or a request is made.
    if (!window)
        return scan;
    const auto record = vault_get(vault_, account.vault_key);
    const QString key = record ? member_text(*record, "api_key") : QString();
    // A missing vault record and a record without a key end here alike.
    if (key.isEmpty())
        throw SendError("auth", INBOX_SENDGRID_NO_KEY);
    CancellationScope scope(stop_);
    WebApiClient client({SENDGRID, key, INBOX_SENDGRID_KEY_REFUSED, INBOX_SENDGRID_NO_PERMISSION},
                        stop_);
    const InboxSettings settings = store_.inbox_settings();
    for (const char* list :
         {SENDGRID_BOUNCES, SENDGRID_BLOCKS, SENDGRID_SPAM_REPORTS, SENDGRID_UNSUBSCRIBES}) {
        // With the limit used up, the remaining lists are not touched: their positions stay where
        // they were, and more_left tells the caller that there is more to read.
        if (scan.read >= limits_.max_messages_per_scan) {
            scan.more_left = true;
            break;
        }
        read_list(client, account, list, *window, settings, scan, progress);
    }
    scan.round_trips = client.round_trips();
    return scan;
}

// Collects a list's entries from `since` on, asking with a growing offset: with pages of 500,
// offsets 0, 500, 1000 and so on. The order is the one the server answers in.
std::vector<Json> SendGridReader::entries(WebApiClient& client, const QString& list, double since) {
    // At least 1, or the offset would never grow.
    const int page = std::clamp(limits_.batch_messages, 1, SENDGRID_PAGE_ENTRIES);
    // Rounded down to a whole second, so that an entry from the start of that second is not
    // missed: 1700000000.7 asks from 1700000000.
    const QString first = endpoints_.sendgrid_api + "/v3/suppression/" + list +
                          "?start_time=" + QString::number(static_cast<qint64>(std::floor(since))) +
                          "&limit=" + QString::number(page) + "&offset=";
    std::vector<Json> found;
    for (std::size_t offset = 0; found.size() < MOST_ENTRIES; offset += page) {
        const Json answer = client.get_json(first + QString::number(offset));
        if (!answer.is_array())
            unreadable();
        found.insert(found.end(), answer.begin(), answer.end());
        // A page shorter than asked for is the last. A list that ends exactly on a full page costs
        // one more request, which brings an empty array.
        if (answer.size() < static_cast<std::size_t>(page))
            break;
    }
    return found;
}

void SendGridReader::read_list(WebApiClient& client, const Account& account, const QString& list,
                               double window, const InboxSettings& settings, InboxScan& scan,
                               Progress* progress) {
    // Each list has its own position, kept under the mailbox address and the list's name.
    InboxFolder position = store_.inbox_folder(account.email, list);
    // The later of the two starts is taken. Reading from last_received itself brings back entries
    // of that same second, which is why already_read is asked about each one below.
    const double since = std::max(position.last_received, window - READING_MARGIN_SECONDS);
    std::vector<ReceivedReport> reports;
    for (const Json& entry : entries(client, list, since))
        if (auto report = suppression_report(list, entry);
            report && !already_read(position, report->received, report->recipient))
            reports.push_back(std::move(*report));
    // SendGrid lists the newest first; the position needs the oldest first.
    std::stable_sort(
        reports.begin(), reports.end(),
        [](const ReceivedReport& a, const ReceivedReport& b) { return a.received < b.received; });
    // What the lists before this one left of the limit: 1000 with 700 read leaves 300. The floor
    // of 0 keeps a negative rest from becoming a huge unsigned number.
    const auto budget =
        static_cast<std::size_t>(std::max(0, limits_.max_messages_per_scan - scan.read));
    // Must come after the sort: the newest are cut off, so the position does not move past an
    // entry that was left out.
    if (reports.size() > budget) {
        reports.resize(budget);
        scan.more_left = true;
    }
    if (progress)
        progress->begin(static_cast<long long>(reports.size()));
    // At least 1, or the loop below would not advance.
    const auto batch = static_cast<std::size_t>(std::max(1, limits_.batch_messages));
    std::size_t at = 0;
    // Runs once even without reports, so record_inbox still gets the position and an empty batch.
    do {
        const std::size_t end = std::min(reports.size(), at + batch);
        const std::vector<ReceivedReport> part(reports.begin() + static_cast<std::ptrdiff_t>(at),
                                               reports.begin() + static_cast<std::ptrdiff_t>(end));
        // The position is moved on before the call that takes it together with these reports, so
        // it covers this batch and none of the later ones.
        for (const ReceivedReport& report : part)
            mark_read(position, report.received, report.recipient);
        scan.add(store_.record_inbox(position, part, settings));
        scan.read += static_cast<int>(part.size());
        count_steps(progress, static_cast<long long>(part.size()));
        at = end;
    } while (at < reports.size());
}

}  // namespace tellvane
