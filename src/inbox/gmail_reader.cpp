/*
 * Reads one Gmail label in three passes: list() collects identifiers, describe() asks for the
 * time, size and header of those not yet known as read, and report_of() fetches and classifies
 * them in batches. The listing comes newest first, so the identifiers are reversed and, once their
 * times are known, sorted, because the stored position marks how far in time the reading has come.
 * The position is changed in memory and handed to the store with the batch's reports; a request
 * that throws leaves the last recorded batch as the point to resume from.
 */
#include "inbox/gmail_reader.h"

#include "core/errors.h"
#include "inbox/candidate.h"
#include "inbox/inbox_texts.h"
#include "inbox/web_api.h"
#include "storage/store.h"

#include <algorithm>
#include <cmath>

namespace tellvane {

namespace {

const QString GMAIL = QStringLiteral("Gmail");
// A listing stops here, far beyond what 90 days of a sending mailbox hold.
constexpr std::size_t MOST_LISTED = 200'000;

[[noreturn]] void unreadable() {
    throw RuntimeError(INBOX_API_UNREADABLE.arg(GMAIL));
}

// Gmail writes 64-bit numbers as JSON strings and smaller ones as numbers, so both forms are
// taken. A missing or unparsable member gives -1, which callers must tell from a real value.
qint64 whole_number(const Json& answer, const char* name) {
    const auto member = answer.find(name);
    if (member == answer.end())
        return -1;
    if (member->is_number_integer())
        return member->get<qint64>();
    bool ok = false;
    const qint64 value = json_text(*member).toLongLong(&ok);
    return ok ? value : -1;
}

}  // namespace

// What describe() learns of a message before its body is fetched, kept so that the messages of a
// label can be put in time order first.
struct GmailReader::Listed {
    QString id;
    double received = 0;
    qint64 size = 0;
    bool worth = true;
    QByteArray header;  // kept only for a message too large to be fetched
};

GmailReader::GmailReader(const Store& store, CredentialStore& vault, Classify classify,
                         std::stop_token stop, InboxLimits limits, ProviderEndpoints endpoints)
    : GrantedReader({GMAIL, QStringLiteral("Google"), {GMAIL_INBOX, GMAIL_SPAM}}, store, vault,
                    std::move(classify), std::move(stop), limits, std::move(endpoints)) {}

std::vector<QString> GmailReader::list(WebApiClient& client, const QString& label, double since) {
    // "after:" takes whole seconds; a second earlier keeps the position's own second in.
    const QString query = "after:" + QString::number(static_cast<qint64>(std::floor(since)) - 1);
    // A batch limit of 1000 asks for 500 a page and one of 0 asks for 1. Gmail leaves spam out of
    // a listing unless includeSpamTrash is set.
    const QString first = endpoints_.gmail_api + "/gmail/v1/users/me/messages?labelIds=" + label +
                          "&q=" + url_encoded(query) + "&maxResults=" +
                          QString::number(std::clamp(limits_.batch_messages, 1, GMAIL_PAGE_IDS)) +
                          (label == GMAIL_SPAM ? "&includeSpamTrash=true" : "");
    std::vector<QString> ids;
    QString page_token;
    do {
        const Json page = client.get_json(
            page_token.isEmpty() ? first : first + "&pageToken=" + url_encoded(page_token));
        if (!page.is_object())
            unreadable();
        if (const auto messages = page.find("messages");
            messages != page.end() && messages->is_array())
            for (const Json& message : *messages)
                if (const QString id = member_text(message, "id"); !id.isEmpty())
                    ids.push_back(id);
        // The last page has no token, which ends the loop. The count is tested between pages, so
        // the list may end somewhat above MOST_LISTED.
        page_token = member_text(page, "nextPageToken");
    } while (!page_token.isEmpty() && ids.size() < MOST_LISTED);
    return ids;
}

GmailReader::Listed GmailReader::describe(WebApiClient& client, const QString& id) {
    const Json answer = client.get_json(endpoints_.gmail_api + "/gmail/v1/users/me/messages/" +
                                        url_encoded(id) + "?format=metadata");
    Listed message;
    message.id = id;
    const qint64 received = whole_number(answer, "internalDate");
    if (!answer.is_object() || received < 0)
        unreadable();
    // internalDate is in milliseconds: 1500 becomes 1.5 seconds.
    message.received = static_cast<double>(received) / 1000;
    message.size = std::max<qint64>(0, whole_number(answer, "sizeEstimate"));
    const auto payload = answer.find("payload");
    const QByteArray header =
        payload != answer.end() && payload->is_object()
            ? header_block(payload->value("headers", Json()), limits_.max_header_bytes)
            : QByteArray();
    // Without a header nothing rules the message out, so it stays worth fetching.
    message.worth = header.isEmpty() || worth_fetching(header);
    if (message.worth && message.size > static_cast<qint64>(limits_.max_message_bytes))
        message.header = header;
    return message;
}

ReceivedReport GmailReader::report_of(WebApiClient& client, const Listed& message) {
    if (!message.worth) {
        ReceivedReport none;
        none.kind = FINDING_NONE;
        return none;
    }
    // A message larger than the limit is judged by its header alone.
    QByteArray raw = message.header;
    if (message.size <= static_cast<qint64>(limits_.max_message_bytes)) {
        // The message in base64 inside JSON: a third more than its size, and a little.
        const std::size_t most = limits_.max_message_bytes / 3 * 4 + 65'536;
        const auto answer = client.get_bytes(endpoints_.gmail_api + "/gmail/v1/users/me/messages/" +
                                                 url_encoded(message.id) + "?format=raw",
                                             most);
        if (answer) {
            const Json parsed = Json::parse(answer->begin(), answer->end(), nullptr, false);
            if (parsed.is_discarded() || !parsed.is_object())
                unreadable();
            // Gmail uses the URL alphabet of base64, with - and _ for + and /.
            raw = QByteArray::fromBase64(member_text(parsed, "raw").toLatin1(),
                                         QByteArray::Base64UrlEncoding);
        }
    }
    Finding finding;
    // A throw leaves the finding at its default kind, none; the message is still reported and
    // passed by the position, so it cannot hold up later scans at the same place.
    try {
        finding = classify_(raw);
    } catch (...) {
        // A message the classifier cannot read is no report of ours.
    }
    return received_report(finding, raw, message.received);
}

void GmailReader::read_folder(WebApiClient& client, const Account& account, const QString& label,
                              double window, const InboxSettings& settings, InboxScan& scan,
                              Progress* progress) {
    InboxFolder position = store_.inbox_folder(account.email, label);
    // A position older than the window does not pull the reading back past it, save for the
    // margin.
    const double since = std::max(position.last_received, window - READING_MARGIN_SECONDS);
    std::vector<QString> ids = list(client, label, since);
    std::reverse(ids.begin(), ids.end());  // oldest first
    // Those read at the position's very time are known without asking.
    const QStringList read_last = position.last_id.split(u'\n', Qt::SkipEmptyParts);
    std::erase_if(ids, [&](const QString& id) { return read_last.contains(id); });
    // With a limit of 500 and 480 read in the other label, 20 remain. resize() keeps the front of
    // the list, the oldest, so the newer ones are left for a later scan.
    const auto budget =
        static_cast<std::size_t>(std::max(0, limits_.max_messages_per_scan - scan.read));
    if (ids.size() > budget) {
        ids.resize(budget);
        scan.more_left = true;
    }

    if (progress)
        progress->begin(static_cast<long long>(ids.size()));
    std::vector<Listed> messages;
    messages.reserve(ids.size());
    for (const QString& id : ids) {
        messages.push_back(describe(client, id));
        ++scan.read;
        count_steps(progress);
    }
    // Gmail's order is nearly that of the received times; the position needs it exactly.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const Listed& a, const Listed& b) { return a.received < b.received; });
    const auto batch = static_cast<std::size_t>(std::max(1, limits_.batch_messages));
    std::size_t at = 0;
    // Runs once even with no messages, so the store is still given the position and an empty list
    // of reports.
    do {
        const std::size_t end = std::min(messages.size(), at + batch);
        std::vector<ReceivedReport> reports;
        for (; at < end; ++at) {
            const Listed& message = messages[at];
            if (already_read(position, message.received, message.id))
                continue;
            reports.push_back(report_of(client, message));
            mark_read(position, message.received, message.id);
        }
        scan.add(store_.record_inbox(position, reports, settings));
    } while (at < messages.size());
}

}  // namespace tellvane
