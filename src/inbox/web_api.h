#pragma once

#include "core/json.h"
#include "providers/https_request.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>

namespace tellvane {

// The service a web mailbox is read through, as the reading's sentences name it, and the
// credential its requests carry.
struct WebApi {
    QString name;    // "Microsoft Graph", "Gmail", "SendGrid"
    QString bearer;  // an access token or an API key, already checked to be header text
    // Why the service refused the credential (401, 403): SendError "auth". `forbidden`, when
    // set, is said for 403 instead.
    QString refused;
    QString forbidden;
};

// A listing's page holds a few dozen messages with their headers; a message's content is
// fetched apart, within its own bound.
inline constexpr std::size_t MAX_LISTING_BYTES = 16 * 1024 * 1024;
// A service that asks for a pause is waited for, this long at most each time and this many
// times a request; a longer pause leaves the rest for the next reading.
inline constexpr std::chrono::seconds LONGEST_API_WAIT{120};
inline constexpr int MOST_API_WAITS = 5;

// GET requests to a web mailbox's API, read only, one fresh connection each, ending at once
// when the reading is stopped. A rate limit (429, or a 503 or a refusal that names a rate
// limit, with its Retry-After) is waited out as the service says, then the request is made
// again. Failures throw the reading's sentences (inbox_texts.h): SendError "auth" for the
// credential refused, RuntimeError for the rest, a refused certificate named as the sending
// names it (certificate_refusal.h); a stop throws Cancelled.
class WebApiClient {
  public:
    WebApiClient(WebApi api, std::stop_token stop);

    // The body of a 2xx answer as JSON.
    Json get_json(const QString& url);
    // The body of a 2xx answer, or nothing when it is larger than `max_body`.
    std::optional<QByteArray> get_bytes(const QString& url, std::size_t max_body);

    int round_trips() const { return round_trips_; }
    std::chrono::milliseconds waited() const { return waited_; }

  private:
    std::optional<HttpResponse> get(const QString& url, std::size_t max_body, bool json);
    void pause(std::chrono::milliseconds wait);

    WebApi api_;
    std::stop_token stop_;
    int round_trips_ = 0;
    std::chrono::milliseconds waited_{0};
};

// The header block (fields and the empty line) of the message headers a web API lists as
// name and value pairs; empty when it lists none.
QByteArray header_block(const Json& fields, std::size_t most);

// `text` percent-encoded for a URL's query or path ("a b" → "a%20b").
QString url_encoded(const QString& text);

}  // namespace tellvane
