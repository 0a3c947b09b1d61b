#include "providers/tls_socket.h"

#include "providers/smtp_error.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tellvane {

using Clock = std::chrono::steady_clock;

// How often a wait that may be stopped looks at its stop request.
constexpr std::chrono::milliseconds STOP_CHECK{100};

namespace {

[[noreturn]] void network_failure(const std::string& detail) {
    throw SmtpError(SmtpFailure::network, detail);
}

std::string openssl_errors() {
    std::string text;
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

bool is_ip_literal(const std::string& host) {
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// Waits for `events` on `fd` until `deadline`; EINTR does not restart the clock.
bool wait_until(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready > 0) {
            return true;
        }
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

}  // namespace

// The raw socket side. TLS reads and writes go through a BIO of our own over these functions,
// which is how the time-out covers the handshake too, and why a peer that vanished while we
// write cannot raise SIGPIPE in the whole program (send with MSG_NOSIGNAL).
struct TlsSocket::Io {
    int fd = -1;
    std::chrono::milliseconds timeout{0};
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    bool closing = false;                   // while closing, nothing waits
    const std::stop_token* stop = nullptr;  // during a wait that may be stopped
    bool cancelled = false;                 // that wait ended by the stop request
    std::string failure;                    // the last raw I/O failure, for the error's text

    ~Io() { release(); }

    void release() noexcept {
        if (ssl != nullptr) {
            SSL_free(ssl);  // frees the BIO too
            ssl = nullptr;
        }
        if (ctx != nullptr) {
            SSL_CTX_free(ctx);
            ctx = nullptr;
        }
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        closing = false;
    }

    Clock::time_point deadline() const {
        return Clock::now() + (closing ? decltype(timeout){0} : timeout);
    }

    bool wait_readable(Clock::time_point until) {
        if (stop == nullptr || !stop->stop_possible()) {
            return wait_until(fd, POLLIN, until);
        }
        for (;;) {
            if (stop->stop_requested()) {
                cancelled = true;
                return false;
            }
            if (wait_until(fd, POLLIN, std::min(until, Clock::now() + STOP_CHECK))) {
                return true;
            }
            if (Clock::now() >= until) {
                return false;
            }
        }
    }

    // Returns the byte count, 0 at the peer's end of stream, -1 on failure (`failure` says why).
    long read(char* buffer, std::size_t size) {
        for (;;) {
            if (!wait_readable(deadline())) {
                failure = cancelled ? "stopped while waiting for the server"
                                    : "timed out waiting for the server";
                return -1;
            }
            const ssize_t got = ::recv(fd, buffer, size, 0);
            if (got >= 0) {
                return got;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                failure = std::string("read failed: ") + std::strerror(errno);
                return -1;
            }
        }
    }

    long write(const char* bytes, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            if (!wait_until(fd, POLLOUT, deadline())) {
                failure = "timed out writing to the server";
                return -1;
            }
            const ssize_t put = ::send(fd, bytes + done, size - done, MSG_NOSIGNAL);
            if (put >= 0) {
                done += static_cast<std::size_t>(put);
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                failure = std::string("write failed: ") + std::strerror(errno);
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
    BIO_clear_retry_flags(bio);
    return static_cast<int>(io_of(bio)->read(buffer, static_cast<std::size_t>(size)));
}

int bio_write(BIO* bio, const char* bytes, int size) {
    BIO_clear_retry_flags(bio);
    return static_cast<int>(io_of(bio)->write(bytes, static_cast<std::size_t>(size)));
}

long bio_ctrl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int bio_create(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD* socket_method() {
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

int connect_one(const addrinfo& address, Clock::time_point deadline, std::string& failure) {
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            address.ai_protocol);
    if (fd < 0) {
        failure = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    int error = 0;
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            socklen_t length = sizeof error;
            error = wait_until(fd, POLLOUT, deadline) &&
                            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0
                        ? error
                        : ETIMEDOUT;
        }
    }
    if (error != 0) {
        failure = std::string("connect: ") + std::strerror(error);
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

TlsSocket::TlsSocket(std::chrono::milliseconds timeout)
    : timeout_(timeout), io_(std::make_unique<Io>()) {
    io_->timeout = timeout;
}

TlsSocket::~TlsSocket() {
    close();
}

void TlsSocket::connect(const std::string& host, int port) {
    if (port < 1 || port > 65535) {
        network_failure("port out of range");
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int resolved = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (resolved != 0) {
        network_failure("cannot resolve " + host + ": " + gai_strerror(resolved));
    }
    const auto deadline = Clock::now() + timeout_;
    std::string failure = "no address for " + host;
    for (addrinfo* address = found; address != nullptr && io_->fd < 0; address = address->ai_next) {
        io_->fd = connect_one(*address, deadline, failure);
    }
    ::freeaddrinfo(found);
    if (io_->fd < 0) {
        network_failure(failure);
    }
}

void TlsSocket::start_tls(const std::string& host) {
    ERR_clear_error();
    io_->ctx = SSL_CTX_new(TLS_client_method());
    if (io_->ctx == nullptr || SSL_CTX_set_default_verify_paths(io_->ctx) != 1) {
        network_failure("TLS set-up failed: " + openssl_errors());
    }
    SSL_CTX_set_verify(io_->ctx, SSL_VERIFY_PEER, nullptr);
    io_->ssl = SSL_new(io_->ctx);
    BIO* bio = io_->ssl != nullptr ? BIO_new(socket_method()) : nullptr;
    if (bio == nullptr) {
        network_failure("TLS set-up failed: " + openssl_errors());
    }
    BIO_set_data(bio, io_.get());
    SSL_set_bio(io_->ssl, bio, bio);
    // SSL_set1_host takes an IP literal as an address to match; SNI must never carry one.
    if (SSL_set1_host(io_->ssl, host.c_str()) != 1 ||
        (!is_ip_literal(host) && SSL_set_tlsext_host_name(io_->ssl, host.c_str()) != 1)) {
        network_failure("TLS set-up failed: " + openssl_errors());
    }
    io_->failure.clear();
    if (SSL_connect(io_->ssl) == 1) {
        return;
    }
    const long verified = SSL_get_verify_result(io_->ssl);
    if (verified != X509_V_OK) {
        ERR_clear_error();
        throw SmtpError(SmtpFailure::certificate, std::string("certificate rejected: ") +
                                                      X509_verify_cert_error_string(verified));
    }
    const std::string detail = io_->failure.empty() ? openssl_errors() : io_->failure;
    ERR_clear_error();
    network_failure("TLS handshake failed: " + (detail.empty() ? "connection closed" : detail));
}

void TlsSocket::write_all(std::string_view bytes) {
    if (io_->fd < 0) {
        network_failure("not connected");
    }
    if (bytes.empty()) {
        return;
    }
    io_->failure.clear();
    if (io_->ssl == nullptr) {
        if (io_->write(bytes.data(), bytes.size()) < 0) {
            network_failure(io_->failure);
        }
        return;
    }
    ERR_clear_error();
    std::size_t written = 0;
    if (SSL_write_ex(io_->ssl, bytes.data(), bytes.size(), &written) != 1) {
        const std::string detail = io_->failure.empty() ? openssl_errors() : io_->failure;
        ERR_clear_error();
        network_failure("TLS write failed: " + detail);
    }
}

std::size_t TlsSocket::read_some(char* buffer, std::size_t size) {
    if (io_->fd < 0) {
        network_failure("not connected");
    }
    io_->failure.clear();
    const auto stopped = [this] {
        if (io_->cancelled) {
            ERR_clear_error();
            throw SmtpError(SmtpFailure::cancelled, io_->failure);
        }
    };
    if (io_->ssl == nullptr) {
        const long got = io_->read(buffer, size);
        stopped();
        if (got <= 0) {
            network_failure(got == 0 ? "connection closed by the server" : io_->failure);
        }
        return static_cast<std::size_t>(got);
    }
    ERR_clear_error();
    std::size_t got = 0;
    if (SSL_read_ex(io_->ssl, buffer, size, &got) != 1) {
        stopped();
        const int reason = SSL_get_error(io_->ssl, 0);
        std::string detail = reason == SSL_ERROR_ZERO_RETURN ? "connection closed by the server"
                             : !io_->failure.empty()         ? io_->failure
                                                             : openssl_errors();
        ERR_clear_error();
        network_failure("TLS read failed: " + (detail.empty() ? "connection closed" : detail));
    }
    return got;
}

std::string TlsSocket::read_line(std::size_t max_length) {
    std::size_t scanned = 0;
    for (;;) {
        const auto end = input_.find('\n', scanned);
        if (end != std::string::npos) {
            std::string line = input_.substr(0, end);
            input_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (line.size() > max_length) {
                throw SmtpError(SmtpFailure::protocol, "reply line too long");
            }
            return line;
        }
        if (input_.size() > max_length + 2) {
            throw SmtpError(SmtpFailure::protocol, "reply line too long");
        }
        scanned = input_.size();
        char buffer[4096];
        input_.append(buffer, read_some(buffer, sizeof buffer));
    }
}

std::string TlsSocket::read_line(std::size_t max_length, std::chrono::milliseconds timeout,
                                 const std::stop_token& stop) {
    // Restored however the read ends, so the next wait is the usual one again.
    struct Restore {
        Io& io;
        std::chrono::milliseconds timeout;
        ~Restore() {
            io.timeout = timeout;
            io.stop = nullptr;
            io.cancelled = false;
        }
    } restore{*io_, io_->timeout};
    io_->timeout = timeout;
    io_->stop = &stop;
    io_->cancelled = false;
    return read_line(max_length);
}

std::string TlsSocket::local_address_literal() const {
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    char text[INET6_ADDRSTRLEN] = {};
    if (io_->fd < 0 || ::getsockname(io_->fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return "[127.0.0.1]";
    }
    if (local.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(local);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        return std::string("[IPv6:") + text + "]";
    }
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(local);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    return std::string("[") + text + "]";
}

void TlsSocket::close() noexcept {
    io_->closing = true;
    if (io_->ssl != nullptr && io_->fd >= 0) {
        // A courtesy close_notify if the socket takes it at once; its absence harms nobody.
        SSL_shutdown(io_->ssl);
        ERR_clear_error();
    }
    io_->release();
    input_.clear();
}

}  // namespace tellvane
