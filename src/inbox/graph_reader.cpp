/*
 * Reads one Graph folder page by page, oldest first, so a page can be recorded as soon as it is
 * done. Within a page an unread message is judged by its header, fetched whole if need be,
 * classified and marked in the position, which goes to the store with the page's reports. The loop
 * ends when there is no next link or the scan's limit is reached; a malformed answer throws and
 * leaves the earlier pages recorded.
 */
#include "inbox/graph_reader.h"

#include "core/errors.h"
#include "inbox/candidate.h"
#include "inbox/inbox_texts.h"
#include "inbox/web_api.h"
#include "providers/microsoft_provider.h"
#include "storage/store.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace tellvane {

namespace {

const QString GRAPH = QStringLiteral("Microsoft Graph");

[[noreturn]] void unreadable() {
    throw RuntimeError(INBOX_API_UNREADABLE.arg(GRAPH));
}

// Milliseconds are kept as a fraction, so 1500 ms is 1.5. An invalid time stops the reading, since
// the position is kept by time.
double received_time(const Json& message) {
    const QDateTime at =
        QDateTime::fromString(member_text(message, "receivedDateTime"), Qt::ISODateWithMs);
    if (!at.isValid())
        unreadable();
    return static_cast<double>(at.toMSecsSinceEpoch()) / 1000;
}

// Rounds down: 12.7 becomes second 12, and with "ge" the position's own second is listed again;
// already_read() then drops what was handled.
QString iso_time(double seconds) {
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(seconds)), Qt::UTC)
        .toString(Qt::ISODate);
}

}  // namespace

GraphReader::GraphReader(const Store& store, CredentialStore& vault, Classify classify,
                         std::stop_token stop, InboxLimits limits, ProviderEndpoints endpoints)
    : GrantedReader({GRAPH, QStringLiteral("Microsoft"), {GRAPH_INBOX, GRAPH_JUNK}}, store, vault,
                    std::move(classify), std::move(stop), limits, std::move(endpoints)) {}

void GraphReader::read_folder(WebApiClient& client, const Account& account, const QString& folder,
                              double window, const InboxSettings& settings, InboxScan& scan,
                              Progress* progress) {
    InboxFolder position = store_.inbox_folder(account.email, folder);
    const double since = std::max(position.last_received, window - READING_MARGIN_SECONDS);
    // Graph lists newest first unless told otherwise; the position needs the oldest first.
    QString url = endpoints_.graph_api + "/v1.0/me/mailFolders/" + folder +
                  "/messages?$select=id,receivedDateTime,internetMessageHeaders&$filter=" +
                  url_encoded("receivedDateTime ge " + iso_time(since)) +
                  "&$orderby=" + url_encoded("receivedDateTime asc") + "&$top=" +
                  QString::number(std::clamp(limits_.batch_messages, 1, GRAPH_PAGE_MESSAGES)) +
                  "&$count=true";
    bool first = true;
    while (!url.isEmpty()) {
        const Json page = client.get_json(url);
        // find() on a value that is no object gives end(), so the shape can be tested after it.
        const auto messages = page.find("value");
        if (!page.is_object() || messages == page.end() || !messages->is_array())
            unreadable();
        // Taken from the first page alone, as the count covers the whole listing, not the page.
        if (const auto count = page.find("@odata.count");
            first && progress && count != page.end() && count->is_number_integer())
            progress->begin(count->get<long long>());
        first = false;
        std::vector<ReceivedReport> reports;
        for (const Json& message : *messages) {
            // Tested before the message is touched, so the position does not move past it. What
            // this page gave so far is still recorded below.
            if (scan.read >= limits_.max_messages_per_scan) {
                scan.more_left = true;
                break;
            }
            const QString id = member_text(message, "id");
            const double received = received_time(message);
            if (id.isEmpty())
                unreadable();
            // Messages already read do not count toward the limit.
            if (already_read(position, received, id))
                continue;
            reports.push_back(report_of(client, message, id, received));
            mark_read(position, received, id);
            ++scan.read;
            count_steps(progress);
        }
        scan.add(store_.record_inbox(position, reports, settings));
        url = scan.more_left ? QString() : next_page(page);
    }
}

ReceivedReport GraphReader::report_of(WebApiClient& client, const Json& message, const QString& id,
                                      double received) {
    const QByteArray header =
        header_block(message.value("internetMessageHeaders", Json()), limits_.max_header_bytes);
    if (!header.isEmpty() && !worth_fetching(header)) {
        ReceivedReport none;
        none.kind = FINDING_NONE;
        return none;
    }
    const auto whole =
        client.get_bytes(endpoints_.graph_api + "/v1.0/me/messages/" + url_encoded(id) + "/$value",
                         limits_.max_message_bytes);
    // A message larger than the limit is judged by its header alone.
    const QByteArray raw = whole ? *whole : header;
    Finding finding;
    // If the classifier throws, the default finding is reported and the position still moves on.
    try {
        finding = classify_(raw);
    } catch (...) {
        // A message the classifier cannot read is no report of ours.
    }
    return received_report(finding, raw, received);
}

QString GraphReader::next_page(const Json& page) const {
    const QString next = member_text(page, "@odata.nextLink");
    if (next.isEmpty())
        return {};
    // The link carries our token wherever it points: only Graph's own address is followed.
    const QUrl link(next);
    // port(443) treats a missing port as 443, so an address with ":443" and one without it match.
    // A differing scheme is refused too, which keeps the token off plain http when the base is
    // https.
    const QUrl base(endpoints_.graph_api);
    if (link.scheme() != base.scheme() || link.host() != base.host() ||
        link.port(443) != base.port(443))
        unreadable();
    return next;
}

}  // namespace tellvane
