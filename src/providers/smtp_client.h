#pragma once

#include "providers/smtp_reply.h"
#include "providers/tls_socket.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tellvane {

enum class SmtpSecurity {
    implicit_tls,  // TLS from the first byte ("SSL/TLS", usually port 465)
    starttls,      // plain greeting, then STARTTLS before anything else (usually port 587)
};

// A small SMTP submission client: one connection, one envelope, never in the clear past the
// greeting. It reports what happened (SmtpError, or the server's reply where the caller has to
// judge the code) and leaves the meaning to the transport that uses it.
//
//   connect()  TCP, TLS (at once or via STARTTLS), greeting and EHLO
//   login()    AUTH PLAIN, else AUTH LOGIN, else AUTH CRAM-MD5, as the server offers
//   mail_from(), rcpt_to(), data(), rset()   the envelope and the content; replies are returned
//   close()    drops the connection without QUIT
class SmtpClient {
  public:
    static constexpr std::chrono::milliseconds DEFAULT_TIMEOUT{25'000};
    // How long the reply to the content's final dot may take: the server may run content
    // filters first, and RFC 5321 (4.5.3.2.6) asks clients to wait 10 minutes for it.
    static constexpr std::chrono::milliseconds END_OF_DATA_TIMEOUT{600'000};
    static constexpr std::size_t MAX_REPLY_LINE = 4096;

    // `timeout` bounds connecting and every read and write, except the wait for the reply to
    // the content, which `end_of_data` bounds.
    explicit SmtpClient(std::chrono::milliseconds timeout = DEFAULT_TIMEOUT,
                        std::chrono::milliseconds end_of_data = END_OF_DATA_TIMEOUT);
    ~SmtpClient();
    SmtpClient(const SmtpClient&) = delete;
    SmtpClient& operator=(const SmtpClient&) = delete;

    // Ends with an encrypted connection on which EHLO has been answered; the extensions are
    // the ones announced over TLS.
    void connect(const std::string& host, int port, SmtpSecurity security);
    // A refusal (5xx) throws `login_refused`; no AUTH throws `no_auth`, and one offering none of
    // our mechanisms `unsupported_auth`.
    void login(const std::string& user, const std::string& password);
    // The AUTH mechanisms the server announced, in upper case.
    std::vector<std::string> auth_mechanisms() const;

    // `parameters` follow the address as given ("SIZE=1234", "BODY=8BITMIME").
    SmtpReply mail_from(const std::string& address,
                        const std::vector<std::string>& parameters = {});
    SmtpReply rcpt_to(const std::string& address);
    // Sends DATA, the content in its wire form, and the closing dot; returns the reply to the
    // content. A DATA command not answered with 354 throws `reply` with that code, and the
    // content is not sent. A stop request ends the wait for the reply to the content at once,
    // with `cancelled`; whether the server kept the message is then unknown.
    SmtpReply data(std::string_view message, const std::stop_token& stop = {});
    SmtpReply rset();

    void close() noexcept;

    // The EHLO keywords with their parameters, as the server sent them.
    const std::vector<std::string>& extensions() const { return extensions_; }
    bool offers(std::string_view keyword) const;
    // The SIZE the server announced: nothing when it announced none, 0 when it set no limit.
    std::optional<std::uint64_t> size_limit() const;

  private:
    SmtpReply command(const std::string& line);
    SmtpReply read_reply();
    SmtpReply read_reply(std::chrono::milliseconds timeout, const std::stop_token& stop);
    void expect(const SmtpReply& reply, int code, const char* step);
    void ehlo();
    void auth_plain(const std::string& user, const std::string& password);
    void auth_login(const std::string& user, const std::string& password);
    void auth_cram_md5(const std::string& user, const std::string& password);

    TlsSocket socket_;
    std::chrono::milliseconds end_of_data_;
    std::vector<std::string> extensions_;
};

// The size SIZE= declares for `message`: its bytes with every line ended by CR LF, before dots
// are doubled and without the closing dot (RFC 1870).
std::uint64_t smtp_message_size(std::string_view message);

// The content as it goes on the wire after DATA: every line ended by CR LF (bare LF or CR are
// line ends too), a line that begins with "." gets a second one, and the closing "." line.
std::string smtp_wire_form(std::string_view message);

}  // namespace tellvane
