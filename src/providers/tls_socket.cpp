/*
 * Carries bytes over one TCP connection, in the clear after `connect` and through OpenSSL once
 * `start_tls` has run on the same socket. OpenSSL reaches the socket through the BIO callbacks,
 * which call the same `Io::read` and `Io::write` as the clear path, so one set of waits serves
 * both. `start` sets the deadline and clears the last outcome, `Io::wait` records a time-out or a
 * stop, and `failed` turns that record into an SmtpError. Bytes received beyond what a read asked
 * for stay in `input_` for the next one.
 */
#include "providers/tls_socket.h"

#include "providers/certificate_description.h"
#include "providers/smtp_error.h"
#include "providers/socket_calls.h"
#include "providers/tls_trust.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>

namespace tellvane {

using Clock = TlsSocket::Clock;

namespace {

[[noreturn]] void network_failure(const std::string& detail) {
    throw SmtpError(SmtpFailure::network, detail);
}

std::string openssl_errors() {
    std::string text;
    // ERR_get_error removes the entry it returns, so the loop ends with the thread's error queue
    // empty; a second call straight after gives an empty text.
    while (unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty()) {
            text += "; ";
        }
        text += buffer;
    }
    return text;
}

// The server's certificate as it sent it, which the session keeps even when it was refused.
PeerCertificate peer_certificate(SSL* ssl, long verified) {
    // The chain still belongs to the session, so nothing is freed here. On the client side its
    // first entry is the server's own certificate; if the server sent none, the description is
    // made from a null pointer.
    STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
    return describe_certificate(
        chain != nullptr && sk_X509_num(chain) > 0 ? sk_X509_value(chain, 0) : nullptr, verified);
}

}  // namespace

// The raw socket side. TLS reads and writes go through a BIO of our own over these functions,
// which is how the deadline and the stop request cover the handshake too.
struct TlsSocket::Io {
    socket_calls::Socket fd = socket_calls::NO_SOCKET;
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    Clock::time_point deadline;  // of the step under way
    std::stop_token stop;        // ends every wait
    bool closing = false;        // while closing, nothing waits
    bool cancelled = false;      // the last wait ended by the stop request
    std::string failure;         // the last raw I/O failure, for the error's text

    ~Io() { release(); }

    // The SSL object goes first, because its BIO points at this Io and works on `fd`. Each handle
    // is reset once freed, so the destructor may run this again after `close`.
    void release() noexcept {
        if (ssl != nullptr) {
            SSL_free(ssl);  // frees the BIO too
            ssl = nullptr;
        }
        if (ctx != nullptr) {
            SSL_CTX_free(ctx);
            ctx = nullptr;
        }
        if (fd != socket_calls::NO_SOCKET) {
            socket_calls::close(fd);
            fd = socket_calls::NO_SOCKET;
        }
        // Left set, it would give every wait of a later connection a deadline of now.
        closing = false;
    }

    bool wait(bool for_write) {
        if (socket_calls::wait_ready(fd, for_write, closing ? Clock::now() : deadline, stop))
            return true;
        // Asked after the wait has ended, so a stop that arrives together with the deadline counts
        // as a stop, not as a time-out.
        cancelled = !closing && stop.stop_requested();
        failure = cancelled   ? "stopped while waiting for the server"
                  : for_write ? "timed out writing to the server"
                              : "timed out waiting for the server";
        return false;
    }

    // Returns the byte count, 0 at the peer's end of stream, -1 on failure (`failure` says why).
    long read(char* buffer, std::size_t size) {
        for (;;) {
            if (!wait(false)) {
                return -1;
            }
            bool would_block = false;
            const long got = socket_calls::receive(fd, buffer, size, would_block, failure);
            if (got >= 0) {
                return got;
            }
            // A socket reported ready can still have nothing to give; then the loop waits again,
            // under the same deadline.
            if (!would_block) {
                return -1;
            }
        }
    }

    long write(const char* bytes, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            if (!wait(true)) {
                return -1;
            }
            bool would_block = false;
            const long put =
                socket_calls::send(fd, bytes + done, size - done, would_block, failure);
            // The socket may take only part: if 4000 of 10000 bytes go out, the next round sends
            // from offset 4000. A result of -1 does not tell how much had already left.
            if (put >= 0) {
                done += static_cast<std::size_t>(put);
            } else if (!would_block) {
                return -1;
            }
        }
        return static_cast<long>(done);
    }
};

namespace {

TlsSocket::Io* io_of(BIO* bio) {
    return static_cast<TlsSocket::Io*>(BIO_get_data(bio));
}

int bio_read(BIO* bio, char* buffer, int size) {
    // `Io::read` has done all its waiting by the time it returns, so a failure must not look to
    // OpenSSL like one to retry; `bio_write` follows the same rule.
    BIO_clear_retry_flags(bio);
    return static_cast<int>(io_of(bio)->read(buffer, static_cast<std::size_t>(size)));
}

int bio_write(BIO* bio, const char* bytes, int size) {
    BIO_clear_retry_flags(bio);
    return static_cast<int>(io_of(bio)->write(bytes, static_cast<std::size_t>(size)));
}

long bio_ctrl(BIO*, int command, long, void*) {
    // The handshake flushes its BIO and needs that to succeed; nothing is buffered here, so there
    // is nothing to do. Every other command is answered as unsupported.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int bio_create(BIO* bio) {
    // OpenSSL refuses to read or write through a BIO not marked as initialised.
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD* socket_method() {
    // Built once, on first use, and shared by all connections; it is never freed, since a live BIO
    // may still refer to it.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tellvane-socket");
        BIO_meth_set_read(m, bio_read);
        BIO_meth_set_write(m, bio_write);
        BIO_meth_set_ctrl(m, bio_ctrl);
        BIO_meth_set_create(m, bio_create);
        return m;
    }();
    return method;
}

}  // namespace

TlsSocket::TlsSocket(std::chrono::milliseconds timeout, std::stop_token stop)
    : timeout_(timeout), io_(std::make_unique<Io>()) {
    io_->stop = std::move(stop);
}

TlsSocket::~TlsSocket() {
    close();
}

// Every public step begins here: its own deadline, nothing left of the last one.
void TlsSocket::start(Clock::time_point deadline) {
    io_->deadline = deadline;
    io_->cancelled = false;
    io_->failure.clear();
}

// A step failed: stopped, or the I/O failure `what` goes on to say.
void TlsSocket::failed(const std::string& what) {
    // The queue belongs to the thread, not to this connection, so leftovers would colour the next
    // OpenSSL call. The caller has already put what it needs from it into `what`.
    ERR_clear_error();
    if (io_->cancelled) {
        throw SmtpError(SmtpFailure::cancelled, io_->failure);
    }
    network_failure(what);
}

void TlsSocket::connect(const std::string& host, int port) {
    if (port < 1 || port > 65535) {
        network_failure("port out of range");
    }
    start(Clock::now() + timeout_);
    std::string failure;
    io_->fd = socket_calls::connect_tcp(host, port, io_->deadline, io_->stop, failure);
    if (io_->fd == socket_calls::NO_SOCKET) {
        // `connect_tcp` does its waiting outside `Io::wait`, so the outcome that `failed` looks at
        // has to be recorded by hand.
        io_->cancelled = io_->stop.stop_requested();
        io_->failure = failure;
        failed(failure);
    }
}

// Needs a connected socket. Each object is handed to `io_` as soon as it exists, so `release`
// frees it whichever step below throws.
void TlsSocket::start_tls(const std::string& host) {
    ERR_clear_error();
    io_->ctx = SSL_CTX_new(TLS_client_method());
    if (io_->ctx == nullptr || !tls_trust::load_system_roots(io_->ctx)) {
        network_failure("TLS set-up failed: " + openssl_errors());
    }
    // By default an OpenSSL client completes the handshake whatever the certificate is; this makes
    // a failed verification end it.
    SSL_CTX_set_verify(io_->ctx, SSL_VERIFY_PEER, nullptr);
    io_->ssl = SSL_new(io_->ctx);
    BIO* bio = io_->ssl != nullptr ? BIO_new(socket_method()) : nullptr;
    if (bio == nullptr) {
        network_failure("TLS set-up failed: " + openssl_errors());
    }
    BIO_set_data(bio, io_.get());
    // Given the same BIO for both directions, SSL_set_bio takes over the single reference from
    // BIO_new, so it must not be freed here.
    SSL_set_bio(io_->ssl, bio, bio);
    // SSL_set1_host takes an IP literal as an address to match; SNI must never carry one.
    if (SSL_set1_host(io_->ssl, host.c_str()) != 1 ||
        (!socket_calls::is_ip_literal(host) &&
         SSL_set_tlsext_host_name(io_->ssl, host.c_str()) != 1)) {
        network_failure("TLS set-up failed: " + openssl_errors());
    }
    start(Clock::now() + timeout_);
    if (SSL_connect(io_->ssl) == 1) {
        return;
    }
    // The order of these tests matters: a stop also makes the handshake fail, so it is ruled out
    // first. The verification result comes next; it stays X509_V_OK when no certificate arrived,
    // so a server that hangs up early is reported as `handshake`, and so is a time-out.
    if (io_->cancelled) {
        failed({});
    }
    const long verified = SSL_get_verify_result(io_->ssl);
    if (verified != X509_V_OK) {
        ERR_clear_error();
        SmtpError refused(SmtpFailure::certificate, std::string("certificate rejected: ") +
                                                        X509_verify_cert_error_string(verified));
        refused.certificate = peer_certificate(io_->ssl, verified);
        throw refused;
    }
    const std::string detail = io_->failure.empty() ? openssl_errors() : io_->failure;
    ERR_clear_error();
    throw SmtpError(SmtpFailure::handshake,
                    "TLS handshake failed: " + (detail.empty() ? "connection closed" : detail));
}

void TlsSocket::write_all(std::string_view bytes) {
    write_all(bytes, Clock::now() + timeout_);
}

void TlsSocket::write_all(std::string_view bytes, Clock::time_point deadline) {
    if (io_->fd == socket_calls::NO_SOCKET) {
        network_failure("not connected");
    }
    if (bytes.empty()) {
        return;
    }
    start(deadline);
    if (io_->ssl == nullptr) {
        if (io_->write(bytes.data(), bytes.size()) < 0) {
            failed(io_->failure);
        }
        return;
    }
    ERR_clear_error();
    std::size_t written = 0;
    // Without partial-write mode, success means that all the bytes were written, so there is no
    // loop and `written` needs no check.
    if (SSL_write_ex(io_->ssl, bytes.data(), bytes.size(), &written) != 1) {
        failed("TLS write failed: " + (io_->failure.empty() ? openssl_errors() : io_->failure));
    }
}

// Within the step's deadline, which the caller has set.
std::size_t TlsSocket::read_some(char* buffer, std::size_t size) {
    if (io_->fd == socket_calls::NO_SOCKET) {
        network_failure("not connected");
    }
    // Only the text is cleared: the deadline and `cancelled` belong to the caller's step, which
    // may take several reads. Each call returns at least one byte or throws, so the callers' loops
    // always move forward.
    io_->failure.clear();
    if (io_->ssl == nullptr) {
        const long got = io_->read(buffer, size);
        if (got <= 0) {
            failed(got == 0 ? "connection closed by the server" : io_->failure);
        }
        return static_cast<std::size_t>(got);
    }
    ERR_clear_error();
    std::size_t got = 0;
    if (SSL_read_ex(io_->ssl, buffer, size, &got) != 1) {
        // SSL_get_error also looks at the thread's error queue, hence the clearing before the read
        // and the call before `openssl_errors` empties it. SSL_ERROR_ZERO_RETURN means that the
        // peer closed TLS properly.
        const int reason = SSL_get_error(io_->ssl, 0);
        const std::string detail = reason == SSL_ERROR_ZERO_RETURN
                                       ? "connection closed by the server"
                                   : !io_->failure.empty() ? io_->failure
                                                           : openssl_errors();
        failed("TLS read failed: " + (detail.empty() ? "connection closed" : detail));
    }
    return got;
}

std::string TlsSocket::read_line(std::size_t max_length) {
    return read_line(max_length, Clock::now() + timeout_);
}

std::string TlsSocket::read_line(std::size_t max_length, Clock::time_point deadline) {
    start(deadline);
    std::size_t scanned = 0;
    for (;;) {
        // With "250-A\r\n250 B" buffered, "250-A" is returned and "250 B" stays in `input_`. The
        // search starts at `scanned`, so bytes already known to hold no line end are not gone
        // through again.
        const auto end = input_.find('\n', scanned);
        if (end != std::string::npos) {
            std::string line = input_.substr(0, end);
            input_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            // The exact limit, needed because one read can bring an overlong line together with
            // its line end.
            if (line.size() > max_length) {
                throw SmtpError(SmtpFailure::protocol, "reply line too long");
            }
            return line;
        }
        // Stops a line that never ends from growing the buffer. The two extra bytes leave room for
        // the line ending: with a limit of 10, 12 bytes without "\n" still wait for more and 13
        // are refused.
        if (input_.size() > max_length + 2) {
            throw SmtpError(SmtpFailure::protocol, "reply line too long");
        }
        scanned = input_.size();
        char buffer[4096];
        input_.append(buffer, read_some(buffer, sizeof buffer));
    }
}

std::string TlsSocket::read_exact(std::size_t size, Clock::time_point deadline) {
    start(deadline);
    std::string bytes;
    bytes.reserve(size);
    const std::size_t buffered = std::min(size, input_.size());
    bytes.append(input_, 0, buffered);
    input_.erase(0, buffered);
    while (bytes.size() < size) {
        char buffer[16384];
        // Asks for no more than is missing, so nothing beyond `size` is taken. For 20000 bytes
        // with 500 buffered, the first read asks for 16384 and, if that comes whole, the next for
        // 3116.
        bytes.append(buffer, read_some(buffer, std::min(sizeof buffer, size - bytes.size())));
    }
    return bytes;
}

std::string TlsSocket::local_address_literal() const {
    return socket_calls::local_address_literal(io_->fd);
}

void TlsSocket::close() noexcept {
    // Set before SSL_shutdown, whose write would otherwise wait until the last step's deadline.
    io_->closing = true;
    if (io_->ssl != nullptr && io_->fd != socket_calls::NO_SOCKET) {
        // A courtesy close_notify if the socket takes it at once; its absence harms nobody.
        SSL_shutdown(io_->ssl);
        ERR_clear_error();
    }
    io_->release();
    // Bytes left over from this connection must not be read as the first reply of the next.
    input_.clear();
}

}  // namespace tellvane
