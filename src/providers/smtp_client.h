#pragma once

#include "providers/smtp_reply.h"
#include "providers/tls_socket.h"

#include <chrono>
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
//   login()    AUTH PLAIN, else AUTH LOGIN, as the server offers
//   mail_from(), rcpt_to(), data()   the envelope and the content; their replies are returned
//   close()    drops the connection without QUIT
class SmtpClient {
  public:
    static constexpr std::chrono::milliseconds DEFAULT_TIMEOUT{25'000};
    static constexpr std::size_t MAX_REPLY_LINE = 4096;

    explicit SmtpClient(std::chrono::milliseconds timeout = DEFAULT_TIMEOUT);
    ~SmtpClient();
    SmtpClient(const SmtpClient&) = delete;
    SmtpClient& operator=(const SmtpClient&) = delete;

    // Ends with an encrypted connection on which EHLO has been answered; the extensions are
    // the ones announced over TLS.
    void connect(const std::string& host, int port, SmtpSecurity security);
    // A refusal (5xx) throws `login_refused`; no usable mechanism throws `missing_extension`.
    void login(const std::string& user, const std::string& password);

    SmtpReply mail_from(const std::string& address);
    SmtpReply rcpt_to(const std::string& address);
    // Sends DATA, the content in its wire form, and the closing dot; returns the reply to the
    // content. A DATA command not answered with 354 throws `reply` with that code, and the
    // content is not sent.
    SmtpReply data(std::string_view message);

    void close() noexcept;

    // The EHLO keywords with their parameters, as the server sent them.
    const std::vector<std::string>& extensions() const { return extensions_; }
    bool offers(std::string_view keyword) const;

  private:
    SmtpReply command(const std::string& line);
    SmtpReply read_reply();
    void expect(const SmtpReply& reply, int code, const char* step);
    void ehlo();
    std::vector<std::string> auth_mechanisms() const;
    void auth_plain(const std::string& user, const std::string& password);
    void auth_login(const std::string& user, const std::string& password);

    TlsSocket socket_;
    std::vector<std::string> extensions_;
};

// The content as it goes on the wire after DATA: every line ended by CR LF (bare LF or CR are
// line ends too), a line that begins with "." gets a second one, and the closing "." line.
std::string smtp_wire_form(std::string_view message);

}  // namespace tellvane
