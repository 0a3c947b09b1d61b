#include "providers/https_request.h"

#include "providers/cancellation.h"
#include "providers/certificate_description.h"
#include "providers/http_failure.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <QUrl>
#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace tellvane {

namespace {

void init_curl_once() {
    // curl_global_init is not thread-safe itself, and requests start on several threads.
    static const bool ready = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    if (!ready)
        throw HttpNetworkFailure("libcurl could not be initialised");
}

// The server's certificate as verification saw it: libcurl itself says only that it refused
// one, and keeps no certificate it refused.
struct SeenCertificate {
    X509* leaf = nullptr;  // held
    long error = X509_V_OK;

    SeenCertificate() = default;
    SeenCertificate(const SeenCertificate&) = delete;
    SeenCertificate& operator=(const SeenCertificate&) = delete;
    ~SeenCertificate() { X509_free(leaf); }
};

struct Exchange {
    CURL* handle = nullptr;
    SeenCertificate certificate;
    std::size_t max_body = 0;
    bool read_body = true;
    bool too_long = false;
    bool body_skipped = false;
    bool refusal_body = false;  // reading a refusal's body that the caller did not ask for
    HttpResponse response;
};

int status_of(CURL* handle) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return static_cast<int>(status);
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    const size_t bytes = size * count;
    if (!exchange->read_body) {
        // Status and headers are complete once the body starts; a success's body is not wanted,
        // a refusal's only for its words.
        const int status = status_of(exchange->handle);
        exchange->refusal_body = status < 200 || status > 299;
        const auto kept = static_cast<std::size_t>(exchange->response.body.size());
        if (!exchange->refusal_body || kept + bytes > MAX_ERROR_BODY_BYTES) {
            exchange->body_skipped = true;
            return 0;
        }
        exchange->response.body.append(data, static_cast<qsizetype>(bytes));
        return bytes;
    }
    if (exchange->response.body.size() + bytes > exchange->max_body) {
        exchange->too_long = true;
        return 0;  // makes curl abort the transfer
    }
    exchange->response.body.append(data, static_cast<qsizetype>(bytes));
    return bytes;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    const size_t bytes = size * count;
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(bytes)).trimmed();
    // Every answer of a redirect chain starts with its status line; keep only the last one's.
    if (line.startsWith("HTTP/")) {
        exchange->response.headers = Fields();
        return bytes;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon > 0) {
        exchange->response.headers.set(QString::fromUtf8(line.left(colon).trimmed()),
                                       QString::fromUtf8(line.mid(colon + 1).trimmed()));
    }
    return bytes;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// CURLM is void as CURL is, so it needs a deleter of its own.
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// How often a transfer looks at the stop request, besides being woken by it.
constexpr int STOP_CHECK_MS = 100;

// The transfer, through a multi handle of its own so that a stop request ends it at once:
// curl_easy_perform would notice one only in its progress callback, up to a second late.
CURLcode perform(CURL* handle, const std::stop_token& stop, bool& stopped) {
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), handle) != CURLM_OK)
        return CURLE_OUT_OF_MEMORY;
    CURLcode result = CURLE_OK;
    {
        // Destroyed before the multi handle, and waiting for a wake-up under way on the
        // stopping thread.
        std::optional<std::stop_callback<std::function<void()>>> wake;
        if (stop.stop_possible())
            wake.emplace(stop, [m = multi.get()] { curl_multi_wakeup(m); });
        int running = 1;
        while (running > 0) {
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
                result = CURLE_RECV_ERROR;
                break;
            }
            if (running == 0)
                break;
            if (stop.stop_requested()) {
                stopped = true;
                break;
            }
            if (curl_multi_poll(multi.get(), nullptr, 0, STOP_CHECK_MS, nullptr) != CURLM_OK) {
                result = CURLE_RECV_ERROR;
                break;
            }
        }
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
            result = message->data.result;
    }
    curl_multi_remove_handle(multi.get(), handle);
    return result;
}

int certificate_index() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Called by OpenSSL for each certificate of the chain; changes no verdict.
int remember_certificate(int preverified, X509_STORE_CTX* store) {
    auto* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* seen = ssl != nullptr ? static_cast<SeenCertificate*>(SSL_CTX_get_ex_data(
                                      SSL_get_SSL_CTX(ssl), certificate_index()))
                                : nullptr;
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    if (seen != nullptr && leaf != nullptr) {
        if (seen->leaf != leaf && X509_up_ref(leaf) == 1) {
            X509_free(seen->leaf);
            seen->leaf = leaf;
        }
        if (preverified == 0 && seen->error == X509_V_OK)
            seen->error = X509_STORE_CTX_get_error(store);
    }
    return preverified;
}

// libcurl's hook into OpenSSL's set-up of each connection: the verification it asked for stays,
// with our look at what the server showed beside it.
CURLcode watch_certificate(CURL*, void* context, void* seen) {
    auto* ctx = static_cast<SSL_CTX*>(context);
    SSL_CTX_set_ex_data(ctx, certificate_index(), seen);
    SSL_CTX_set_verify(ctx, SSL_CTX_get_verify_mode(ctx), remember_certificate);
    return CURLE_OK;
}

bool is_header_name(const QString& name) {
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool alphanumeric =
            (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        if (!alphanumeric && !QStringView(u"!#$%&'*+-.^_`|~").contains(c))
            return false;
    }
    return true;
}

bool is_header_value(const QString& value) {
    return std::all_of(value.begin(), value.end(), [](QChar c) {
        return c == u'\t' || (c.unicode() >= 0x20 && c.unicode() < 0x7f);
    });
}

curl_slist* header_list(const Fields& headers) {
    curl_slist* list = nullptr;
    bool has_expect = false;
    for (const auto& [name, value] : headers) {
        has_expect = has_expect || name.compare("Expect", Qt::CaseInsensitive) == 0;
        // "Name;" is curl's way of sending a header whose value is empty.
        const QByteArray line =
            value.isEmpty() ? name.toUtf8() + ";" : name.toUtf8() + ": " + value.toUtf8();
        list = curl_slist_append(list, line.constData());
    }
    // Without this curl waits for a "100 Continue" before sending a larger body, which many
    // servers never send, costing a second per request.
    if (!has_expect)
        list = curl_slist_append(list, "Expect:");
    return list;
}

// The trust store: OpenSSL's standard variables, which libcurl does not read by itself, replace
// the system's roots. Those are the certificate store's on Windows, which libcurl hands to
// OpenSSL when asked (elsewhere the option changes nothing: the system bundle is the default).
void set_trust(CURL* handle) {
    const QByteArray file = qgetenv("SSL_CERT_FILE");
    if (!file.isEmpty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, file.constData());
    const QByteArray dir = qgetenv("SSL_CERT_DIR");
    if (!dir.isEmpty())
        curl_easy_setopt(handle, CURLOPT_CAPATH, dir.constData());
    if (file.isEmpty() && dir.isEmpty())
        curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
}

long whole_seconds(std::chrono::milliseconds duration) {
    return std::max<long>(1, static_cast<long>((duration.count() + 999) / 1000));
}

}  // namespace

std::chrono::milliseconds total_timeout(const HttpLimits& limits, std::size_t body) {
    return limits.connect_timeout + limits.read_timeout +
           std::chrono::seconds(body / MIN_UPLOAD_RATE);
}

bool is_token_text(QStringView text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() > 0x20 && c.unicode() < 0x7f;
    });
}

QString HttpResponse::header(const QString& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

HttpResponse https_request(const HttpRequest& request) {
    for (const auto& [name, value] : request.headers)
        if (!is_header_name(name) || !is_header_value(value))
            throw HttpHeaderFailure("header " + name.toStdString() + " cannot be sent");
    init_curl_once();
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle)
        throw HttpNetworkFailure("libcurl could not make a handle");
    CURL* h = handle.get();

    const QByteArray url = request.url.toUtf8();
    std::unique_ptr<curl_slist, CurlDeleter> headers(header_list(request.headers));
    Exchange exchange;
    exchange.handle = h;
    exchange.max_body = request.limits.max_body;
    exchange.read_body = request.read_body;
    char error[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    set_trust(h);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, watch_certificate);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &exchange.certificate);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.limits.connect_timeout.count()));
    // Aborts when less than one byte a second moved for the whole read time-out, and in any
    // case once the whole exchange has taken its total.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, whole_seconds(request.limits.read_timeout));
    curl_easy_setopt(
        h, CURLOPT_TIMEOUT_MS,
        static_cast<long>(
            total_timeout(request.limits, static_cast<std::size_t>(request.body.size())).count()));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // time-outs must not rely on SIGALRM in threads
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Tellvane");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);

    if (request.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        if (request.method == "POST")
            curl_easy_setopt(h, CURLOPT_POST, 1L);
        else
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.constData());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.constData());
    }

    bool stopped = false;
    const CURLcode result = perform(h, current_stop_token(), stopped);
    if (stopped)
        throw HttpNetworkFailure("stopped: the program is closing");
    if (exchange.too_long)
        throw HttpFormatFailure("answer longer than " + std::to_string(request.limits.max_body) +
                                " bytes");
    const bool stopped_by_us = exchange.body_skipped && result == CURLE_WRITE_ERROR;
    // A refusal is known once its status is in, however its unasked-for body ends.
    if (result != CURLE_OK && !stopped_by_us && !exchange.refusal_body) {
        HttpNetworkFailure failure(std::string(curl_easy_strerror(result)) +
                                   (error[0] != '\0' ? std::string(": ") + error : std::string()));
        long redirects = 0;
        curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
        // Refused at the first server, so nothing was sent. A chain that verified was refused
        // by libcurl's own check of the host name.
        if (result == CURLE_PEER_FAILED_VERIFICATION && redirects == 0) {
            const long problem = exchange.certificate.error != X509_V_OK
                                     ? exchange.certificate.error
                                     : X509_V_ERR_HOSTNAME_MISMATCH;
            failure.certificate = describe_certificate(exchange.certificate.leaf, problem);
            failure.host = QUrl(request.url).host();
        }
        throw failure;
    }
    exchange.response.status = status_of(h);
    return std::move(exchange.response);
}

}  // namespace tellvane
