#pragma once

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

namespace tellvane {

// A TCP connection that can be secured with TLS at any point (from the first byte, or after
// STARTTLS). Every step has one deadline, however the server paces its bytes: connecting, the
// whole handshake, each write and each read; a step that names none gets the time-out given at
// construction. The stop token given at construction ends any wait within a tenth of a second.
// Certificate and host-name verification cannot be turned off: the trust store is the
// system's, which OpenSSL lets the standard SSL_CERT_FILE and SSL_CERT_DIR variables replace.
//
// All failures throw SmtpError: `network` for I/O, time-outs and TLS errors after the
// handshake, `certificate` when verification rejected the peer, `handshake` when the handshake
// failed otherwise, `cancelled` when a stop request ended a wait.
class TlsSocket {
  public:
    using Clock = std::chrono::steady_clock;

    explicit TlsSocket(std::chrono::milliseconds timeout, std::stop_token stop = {});
    ~TlsSocket();
    TlsSocket(const TlsSocket&) = delete;
    TlsSocket& operator=(const TlsSocket&) = delete;

    void connect(const std::string& host, int port);
    // Handshakes over the open connection and verifies that the certificate names `host`.
    void start_tls(const std::string& host);

    void write_all(std::string_view bytes);
    void write_all(std::string_view bytes, Clock::time_point deadline);
    // One line without its CR LF (a bare LF is accepted). Throws when the peer closes first or
    // the line grows beyond `max_length` bytes.
    std::string read_line(std::size_t max_length);
    std::string read_line(std::size_t max_length, Clock::time_point deadline);
    // Exactly `size` bytes (an IMAP literal) before `deadline`.
    std::string read_exact(std::size_t size, Clock::time_point deadline);
    // Bytes that arrived but were not consumed yet; after STARTTLS they would be plaintext
    // injected ahead of the handshake.
    bool has_buffered_input() const { return !input_.empty(); }

    // The local end as an address literal ("[192.0.2.1]", "[IPv6:…]"), for EHLO.
    std::string local_address_literal() const;

    // Drops the connection; never throws, never waits.
    void close() noexcept;

    struct Io;  // the raw socket I/O that the TLS layer reads and writes through

  private:
    std::size_t read_some(char* buffer, std::size_t size);
    void start(Clock::time_point deadline);
    [[noreturn]] void failed(const std::string& what);

    std::chrono::milliseconds timeout_;
    std::unique_ptr<Io> io_;
    std::string input_;
};

}  // namespace tellvane
