/*
 * Sends GET requests with a bearer credential to a web mailbox's API and turns each outcome into a
 * body, a wait with a retry, or an exception. get_json and get_bytes both go through get, which
 * loops until an answer is final and calls pause between attempts. The stop token is looked at
 * before each attempt and throughout each wait. Two free helpers build a raw header block from
 * listed pairs and percent-encode text for a URL.
 */
#include "inbox/web_api.h"

#include "core/errors.h"
#include "core/progress.h"
#include "inbox/inbox_texts.h"
#include "providers/certificate_refusal.h"
#include "providers/mailbox_limits.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include <thread>

namespace tellvane {

namespace {

// A pause asked for without saying how long.
constexpr std::chrono::seconds DEFAULT_API_WAIT{5};

// A 429 is enough by itself, a 503 only with Retry-After. Other answers, a 403 for instance, are
// judged by their body, so a rate limit reported under another status is waited out too.
bool asks_for_a_pause(const HttpResponse& response) {
    if (response.status == 429)
        return true;
    if (response.status == 503 && !response.header("Retry-After").isEmpty())
        return true;
    const auto reading = read_api_refusal(response.status, api_error(response.body));
    return reading && reading->verdict == MailboxVerdict::wait;
}

// Bytes of non-ASCII text fail whether char is signed or not: negative ones at the first
// comparison, large ones at the second.
bool header_name(const QByteArray& name) {
    return !name.isEmpty() && std::all_of(name.begin(), name.end(),
                                          [](char c) { return c > ' ' && c < 127 && c != ':'; });
}

}  // namespace

QByteArray header_block(const Json& fields, std::size_t most) {
    if (!fields.is_array() || fields.empty())
        return {};
    QByteArray block;
    for (const Json& field : fields) {
        const QByteArray name = member_text(field, "name").toUtf8();
        QByteArray value = member_text(field, "value").toUtf8();
        if (!header_name(name))
            continue;
        // A line break inside a value would start a field of the sender's choosing.
        value.replace('\r', ' ').replace('\n', ' ');
        // The 4 is for ": " and the CR LF. The first field that does not fit ends the block, even
        // if a later one would.
        if (static_cast<std::size_t>(block.size() + name.size() + value.size()) + 4 > most)
            break;
        block += name + ": " + value + "\r\n";
    }
    return block.isEmpty() ? block : block + "\r\n";
}

QString url_encoded(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

WebApiClient::WebApiClient(WebApi api, std::stop_token stop)
    : api_(std::move(api)), stop_(std::move(stop)) {}

void WebApiClient::pause(std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
        if (stop_.stop_requested())
            throw Cancelled();
        // Short sleeps let a stop end a wait of up to two minutes within about 50 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    waited_ += wait;
}

std::optional<HttpResponse> WebApiClient::get(const QString& url, std::size_t max_body, bool json) {
    HttpRequest request;
    request.url = url;
    request.headers.set("Authorization", "Bearer " + api_.bearer);
    if (json)
        request.headers.set("Accept", "application/json");
    request.limits.max_body = max_body;
    // Counts the pauses of this request alone: after five of them, a sixth answer asking for a
    // pause throws.
    for (int waits = 0;; ++waits) {
        if (stop_.stop_requested())
            throw Cancelled();
        HttpResponse response;
        ++round_trips_;
        try {
            response = https_request(request);
        } catch (const HttpFormatFailure&) {
            return std::nullopt;
        } catch (const HttpNetworkFailure& e) {
            // A stop that came while the request ran takes precedence over the network error.
            if (stop_.stop_requested())
                throw Cancelled();
            if (auto refused = certificate_refusal(e, api_.name))
                throw RuntimeError(as_inbox_reason(*refused));
            throw RuntimeError(INBOX_API_UNREACHABLE.arg(api_.name));
        } catch (const HttpHeaderFailure&) {
            throw SendError("auth", api_.refused);
        }
        if (response.status >= 200 && response.status <= 299)
            return response;
        if (asks_for_a_pause(response)) {
            const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000;
            const double until =
                limit_until(response.headers, api_error(response.body).message, now);
            // Rounded up so that the retry is never early: 2.0004 seconds become 2001 ms. A moment
            // not in the future gets the default wait.
            const auto wait = until > now ? std::chrono::milliseconds(static_cast<long long>(
                                                std::ceil((until - now) * 1000)))
                                          : std::chrono::milliseconds(DEFAULT_API_WAIT);
            if (waits >= MOST_API_WAITS || wait > LONGEST_API_WAIT)
                throw RuntimeError(INBOX_API_THROTTLED.arg(api_.name));
            pause(wait);
            continue;
        }
        // Must stay below the pause check, since a 403 can also be a rate limit.
        if (response.status == 403 && !api_.forbidden.isEmpty())
            throw SendError("auth", api_.forbidden);
        if (response.status == 401 || response.status == 403)
            throw SendError("auth", api_.refused);
        throw RuntimeError(INBOX_API_ERROR.arg(api_.name).arg(response.status));
    }
}

Json WebApiClient::get_json(const QString& url) {
    const auto response = get(url, MAX_LISTING_BYTES, true);
    if (!response)
        throw RuntimeError(INBOX_API_UNREADABLE.arg(api_.name));
    Json answer = Json::parse(response->body.begin(), response->body.end(), nullptr, false);
    if (answer.is_discarded())
        throw RuntimeError(INBOX_API_UNREADABLE.arg(api_.name));
    return answer;
}

std::optional<QByteArray> WebApiClient::get_bytes(const QString& url, std::size_t max_body) {
    auto response = get(url, max_body, false);
    if (!response)
        return std::nullopt;
    return std::move(response->body);
}

}  // namespace tellvane
