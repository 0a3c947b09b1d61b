/*
 * Turns an optional JSON value into one HTTP exchange and the answer back into JSON. The body is
 * encoded first, together with the Content-Type that describes it, then https_request sends it.
 * The status is judged before the body is parsed.
 */
#include "providers/json_request.h"

namespace tellvane {

namespace {

Fields without(const Fields& headers, std::initializer_list<const char*> names) {
    Fields kept;
    for (const auto& [name, value] : headers) {
        // Captured by name: clang 14, which the fuzz build uses, cannot capture a binding.
        const bool dropped = std::any_of(names.begin(), names.end(), [&name = name](const char* n) {
            return name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0;
        });
        if (!dropped)
            kept.set(name, value);
    }
    return kept;
}

// A string goes in bare, without JSON quotes: "x" gives x, while true gives true and null gives
// null.
QByteArray field_text(const Json& value) {
    return QByteArray::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
}

// "a b%20" is encoded to "a%20b%2520" and ends as "a+b%2520", so a literal "%20" survives.
QByteArray form_component(const QByteArray& text) {
    // After percent-encoding, "%20" can only have come from a space: "%" itself became "%25".
    return text.toPercentEncoding().replace("%20", "+");
}

}  // namespace

QByteArray form_encode(const Json& fields) {
    QByteArray body;
    for (const auto& [key, value] : fields.items()) {
        // Every pair adds at least "=", so the body is empty only before the first one.
        if (!body.isEmpty())
            body += '&';
        body += form_component(QByteArray::fromStdString(key)) + '=' +
                form_component(field_text(value));
    }
    return body;
}

Json json_request(const QString& url, const std::optional<Json>& data, const Fields& headers,
                  bool form, const HttpLimits& limits) {
    HttpRequest request;
    request.url = url;
    request.limits = limits;
    // The body decides its own Content-Type, and a GET has none.
    request.headers = without(headers, {"Accept", "Content-Type"});
    request.headers.set("Accept", "application/json");
    // Only an absent value means GET; a JSON null is still posted.
    if (data) {
        request.method = "POST";
        if (form) {
            request.body = form_encode(*data);
            request.headers.set("Content-Type", "application/x-www-form-urlencoded");
        } else {
            request.body = QByteArray::fromStdString(dump_ascii(*data));
            request.headers.set("Content-Type", "application/json");
        }
    }

    HttpResponse response = https_request(request);
    // Checked before parsing, so that a refusal in HTML or plain text keeps its status, body and
    // headers.
    if (response.status < 200 || response.status > 299)
        throw HttpStatusFailure(response.status, std::move(response.body),
                                std::move(response.headers));
    // With exceptions off, bad JSON yields a discarded value; an empty 2xx body ends there too.
    Json answer = Json::parse(response.body.begin(), response.body.end(), nullptr, false);
    if (answer.is_discarded())
        throw HttpFormatFailure("answer is not JSON");
    return answer;
}

}  // namespace tellvane
