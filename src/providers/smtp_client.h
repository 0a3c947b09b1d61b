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
//   quit()     QUIT when the last exchange is complete, then close()
//   close()    drops the connection
//
// Every step has one deadline, however the server paces its bytes: connecting, each handshake,
// and each command with the whole of its reply get the time-out; the content gets the time-out
// and a second for every MIN_UPLOAD_RATE bytes of it. A stop request ends any wait within a
// tenth of a second (SmtpError `cancelled`).
class SmtpClient {
  public:
    static constexpr std::chrono::milliseconds DEFAULT_TIMEOUT{25'000};
    // How long the reply to the content's final dot may take: the server may run content
    // filters first, and RFC 5321 (4.5.3.2.6) asks clients to wait 10 minutes for it.
    static constexpr std::chrono::milliseconds END_OF_DATA_TIMEOUT{600'000};
    static constexpr std::size_t MAX_REPLY_LINE = 4096;
    // The slowest upload of the content that is still waited for, in bytes a second.
    static constexpr std::size_t MIN_UPLOAD_RATE = 16 * 1024;
    // How long QUIT's answer is waited for: it changes nothing, and servers log a connection
    // that ends without QUIT as lost.
    static constexpr std::chrono::milliseconds QUIT_WAIT{1'000};

    // `timeout` bounds every step but the wait for the reply to the content, which
    // `end_of_data` bounds; `stop` ends any of them.
    explicit SmtpClient(std::chrono::milliseconds timeout = DEFAULT_TIMEOUT,
                        std::chrono::milliseconds end_of_data = END_OF_DATA_TIMEOUT,
                        std::stop_token stop = {});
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
    // content is not sent.
    SmtpReply data(std::string_view message);
    SmtpReply rset();
    // Whether the whole content, closing dot included, has gone out: a failure before that
    // leaves a message the server cannot have taken.
    bool content_sent() const { return content_sent_; }

    void quit() noexcept;
    void close() noexcept;

    // The EHLO keywords with their parameters, as the server sent them.
    const std::vector<std::string>& extensions() const { return extensions_; }
    bool offers(std::string_view keyword) const;
    // The SIZE the server announced: nothing when it announced none, 0 when it set no limit.
    std::optional<std::uint64_t> size_limit() const;

  private:
    SmtpReply command(const std::string& line);
    SmtpReply read_reply(std::chrono::steady_clock::time_point deadline);
    void expect(const SmtpReply& reply, int code, const char* step);
    void ehlo();
    void auth_plain(const std::string& user, const std::string& password);
    void auth_login(const std::string& user, const std::string& password);
    void auth_cram_md5(const std::string& user, const std::string& password);

    TlsSocket socket_;
    std::chrono::milliseconds timeout_;
    std::chrono::milliseconds end_of_data_;
    std::stop_token stop_;
    std::vector<std::string> extensions_;
    // The last exchange ended with a whole reply, so that a QUIT can follow it.
    bool idle_ = false;
    bool content_sent_ = false;
};

// The size SIZE= declares for `message`: its bytes with every line ended by CR LF, before dots
// are doubled and without the closing dot (RFC 1870).
std::uint64_t smtp_message_size(std::string_view message);

// The content as it goes on the wire after DATA: every line ended by CR LF (bare LF or CR are
// line ends too), a line that begins with "." gets a second one, and the closing "." line.
std::string smtp_wire_form(std::string_view message);

}  // namespace tellvane
