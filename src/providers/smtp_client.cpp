/*
 * Speaks the client side of SMTP over one socket. connect() must come first, because its EHLO
 * fills the extension list that login(), offers() and size_limit() read; the envelope commands and
 * data() follow. Commands go through command(), which writes one line and waits for its whole
 * reply under a single deadline. The idle_ flag is shared by all exchanges: it is down while one
 * is open and raised by read_reply(), so quit() can tell whether the connection can still take a
 * QUIT. Failures leave as SmtpError, while envelope replies are handed back unjudged.
 */
#include "providers/smtp_client.h"

#include "providers/smtp_error.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>

namespace tellvane {

namespace {

std::string base64(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    // EVP_EncodeBlock also writes a closing NUL, which lands on the string's own terminator just
    // past its size.
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

// The bytes of a base64 text, or nothing when it is not one.
std::optional<std::string> unbase64(std::string_view text) {
    // Padded base64 comes in groups of four; checking here keeps a cut-off text from being decoded
    // in part.
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out(3 * text.size() / 4, '\0');
    const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (written < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts the padding as bytes of zeros.
    const auto padding = text.size() - std::min(text.size(), text.find_last_not_of('=') + 1);
    // For TQ== three bytes are written and two dropped, which leaves the single byte M.
    out.resize(static_cast<std::size_t>(written) - std::min<std::size_t>(padding, 2));
    return out;
}

std::string upper(std::string_view text) {
    std::string out(text);
    // toupper() is undefined for negative values, so the bytes pass through unsigned char.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// Splits on spaces only; leading, trailing and repeated spaces yield no empty words.
std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto start = text.find_first_not_of(' ', at);
        if (start == std::string_view::npos) {
            break;
        }
        // With no further space find() returns npos, and the minimum turns that into the end of
        // the text.
        const auto end = std::min(text.find(' ', start), text.size());
        out.emplace_back(text.substr(start, end - start));
        at = end;
    }
    return out;
}

// AUTH's answer: 5xx is the server saying no to these credentials; anything else unexpected is
// a server we cannot work with right now.
[[noreturn]] void auth_failure(const SmtpReply& reply) {
    if (reply.klass() == 5) {
        throw SmtpError(SmtpFailure::login_refused, "login refused: " + reply.text(), reply);
    }
    throw SmtpError(SmtpFailure::reply, "unexpected reply to AUTH: " + reply.text(), reply);
}

}  // namespace

using Clock = std::chrono::steady_clock;

// The socket gets the stop token to break off its waits; the copy kept here lets quit() skip the
// farewell once a stop is requested.
SmtpClient::SmtpClient(std::chrono::milliseconds timeout, std::chrono::milliseconds end_of_data,
                       std::stop_token stop)
    : socket_(timeout, stop), timeout_(timeout), end_of_data_(end_of_data), stop_(stop) {}

SmtpClient::~SmtpClient() {
    close();
}

void SmtpClient::connect(const std::string& host, int port, SmtpSecurity security) {
    socket_.connect(host, port);
    // With implicit TLS the server greets only inside the encrypted channel, so the handshake has
    // to precede the first read.
    if (security == SmtpSecurity::implicit_tls) {
        socket_.start_tls(host);
    }
    const SmtpReply greeting = read_reply(Clock::now() + timeout_);
    if (greeting.code != 220) {
        throw SmtpError(SmtpFailure::greeting, "greeting " + greeting.text(), greeting);
    }
    ehlo();
    if (security == SmtpSecurity::starttls) {
        if (!offers("STARTTLS")) {
            throw SmtpError(SmtpFailure::missing_extension, "the server does not offer STARTTLS");
        }
        expect(command("STARTTLS"), 220, "STARTTLS");
        // Nothing more in the clear, not even QUIT.
        idle_ = false;
        // Anything already waiting was sent before the handshake and cannot be trusted.
        if (socket_.has_buffered_input()) {
            throw SmtpError(SmtpFailure::protocol, "data injected ahead of the TLS handshake");
        }
        // The second EHLO replaces what was announced in the clear, so login() chooses its
        // mechanism only from a list received over TLS.
        socket_.start_tls(host);
        ehlo();
    }
}

void SmtpClient::ehlo() {
    const SmtpReply reply = command("EHLO " + socket_.local_address_literal());
    expect(reply, 250, "EHLO");
    // The first line of the reply is the server's own greeting, not an extension, so it is left
    // out.
    extensions_.assign(reply.lines.begin() + 1, reply.lines.end());
}

bool SmtpClient::offers(std::string_view keyword) const {
    const std::string wanted = upper(keyword);
    return std::any_of(extensions_.begin(), extensions_.end(), [&](const std::string& line) {
        // The whole first word has to match, in any case: a line "SIZE 1000" answers to "size" but
        // not to "SIZ".
        const auto parts = words(line);
        return !parts.empty() && upper(parts.front()) == wanted;
    });
}

std::optional<std::uint64_t> SmtpClient::size_limit() const {
    for (const auto& line : extensions_) {
        const auto parts = words(line);
        if (parts.empty() || upper(parts.front()) != "SIZE") {
            continue;
        }
        // No number, 0 or one we cannot read: the server sets no fixed limit (RFC 1870).
        std::uint64_t limit = 0;
        // Eighteen digits always fit in 64 bits, so stoull() cannot overflow and throw; a longer
        // number is left as 0. The first SIZE line decides, even if others follow.
        if (parts.size() > 1 && parts[1].size() <= 18 &&
            parts[1].find_first_not_of("0123456789") == std::string::npos) {
            limit = std::stoull(parts[1]);
        }
        return limit;
    }
    return std::nullopt;
}

std::vector<std::string> SmtpClient::auth_mechanisms() const {
    std::vector<std::string> mechanisms;
    for (const auto& line : extensions_) {
        const std::string text = upper(line);
        // "AUTH=" is how some older servers announced the same list.
        if (text.rfind("AUTH ", 0) == 0 || text.rfind("AUTH=", 0) == 0) {
            // Both prefixes are five characters long, so one substr() serves either form. A
            // mechanism announced in both forms appears twice, which does not matter to login(),
            // as it only searches the list.
            for (auto& word : words(std::string_view(text).substr(5))) {
                mechanisms.push_back(std::move(word));
            }
        }
    }
    return mechanisms;
}

void SmtpClient::login(const std::string& user, const std::string& password) {
    // The names are already in upper case, so exact comparison is enough. One mechanism is tried,
    // in our order of preference; if it is refused the error goes to the caller and the next is
    // not attempted.
    const auto mechanisms = auth_mechanisms();
    const auto has = [&](const char* name) {
        return std::find(mechanisms.begin(), mechanisms.end(), name) != mechanisms.end();
    };
    if (has("PLAIN")) {
        auth_plain(user, password);
    } else if (has("LOGIN")) {
        auth_login(user, password);
    } else if (has("CRAM-MD5")) {
        auth_cram_md5(user, password);
    } else if (mechanisms.empty()) {
        throw SmtpError(SmtpFailure::no_auth, "the server offers no AUTH");
    } else {
        throw SmtpError(SmtpFailure::unsupported_auth, "the server offers no AUTH we speak");
    }
}

void SmtpClient::auth_plain(const std::string& user, const std::string& password) {
    std::string token;
    // The token is an empty authorization identity, the user and the password, separated by NULs.
    // User "a" with password "b" makes four bytes, sent as AGEAYg==. The NULs are pushed as
    // characters because appending the literal "\0" would add nothing.
    token.push_back('\0');
    token += user;
    token.push_back('\0');
    token += password;
    const SmtpReply reply = command("AUTH PLAIN " + base64(token));
    if (reply.code != 235) {
        auth_failure(reply);
    }
}

void SmtpClient::auth_login(const std::string& user, const std::string& password) {
    // Two rounds that must both be answered with 334: the null entry sends the bare command, the
    // second the user name. The prompts' text is not looked at; the password follows as the third
    // step and needs 235.
    for (const std::string* answer : {static_cast<const std::string*>(nullptr), &user}) {
        const SmtpReply reply =
            answer == nullptr ? command("AUTH LOGIN") : command(base64(*answer));
        if (reply.code != 334) {
            auth_failure(reply);
        }
    }
    const SmtpReply reply = command(base64(password));
    if (reply.code != 235) {
        auth_failure(reply);
    }
}

// RFC 2195: the answer to the server's challenge is the user name and the challenge's HMAC-MD5
// under the password, in hex; the password itself never crosses the connection.
void SmtpClient::auth_cram_md5(const std::string& user, const std::string& password) {
    const SmtpReply challenge = command("AUTH CRAM-MD5");
    if (challenge.code != 334)
        auth_failure(challenge);
    const auto text = unbase64(challenge.lines.empty() ? "" : challenge.lines.front());
    if (!text)
        throw SmtpError(SmtpFailure::protocol, "CRAM-MD5 challenge is not base64");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The digest is taken over the decoded challenge, not over the base64 text that arrived.
    if (HMAC(EVP_md5(), password.data(), static_cast<int>(password.size()),
             reinterpret_cast<const unsigned char*>(text->data()), text->size(), digest,
             &length) == nullptr)
        throw SmtpError(SmtpFailure::protocol, "HMAC-MD5 is not available");
    static constexpr char HEX[] = "0123456789abcdef";
    std::string answer = user + ' ';
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, so the byte 0x3a becomes "3a"; the 16 bytes of MD5 give 32 characters.
        answer += HEX[digest[i] >> 4];
        answer += HEX[digest[i] & 0x0f];
    }
    const SmtpReply reply = command(base64(answer));
    if (reply.code != 235)
        auth_failure(reply);
}

// The reply is returned whatever its code, so the caller has to check it. An empty address gives
// "MAIL FROM:<>", the null sender.
SmtpReply SmtpClient::mail_from(const std::string& address,
                                const std::vector<std::string>& parameters) {
    std::string line = "MAIL FROM:<" + address + ">";
    for (const auto& parameter : parameters) {
        line += ' ';
        line += parameter;
    }
    return command(line);
}

SmtpReply SmtpClient::rcpt_to(const std::string& address) {
    return command("RCPT TO:<" + address + ">");
}

SmtpReply SmtpClient::rset() {
    return command("RSET");
}

SmtpReply SmtpClient::data(std::string_view message) {
    expect(command("DATA"), 354, "DATA");
    // The 354 reply has just raised the flag, but the server now expects content: a QUIT sent
    // after a failed upload would be read as part of the message.
    idle_ = false;
    const std::string wire = smtp_wire_form(message);
    // The allowance is counted in whole seconds: 1,000,000 bytes on the wire add 61 to the
    // time-out, and anything under 16,384 adds none.
    socket_.write_all(
        wire, Clock::now() + timeout_ + std::chrono::seconds(wire.size() / MIN_UPLOAD_RATE));
    // Reached only when the write did not throw, so an upload that breaks off does not set the
    // flag.
    content_sent_ = true;
    // The server may now be running content filters: the one wait RFC 5321 lets last minutes.
    return read_reply(Clock::now() + end_of_data_);
}

void SmtpClient::quit() noexcept {
    if (idle_ && !stop_.stop_requested()) {
        try {
            // Writing QUIT and reading its answer share this one deadline, so a silent server
            // cannot hold up the close for longer.
            const auto deadline = Clock::now() + QUIT_WAIT;
            socket_.write_all("QUIT\r\n", deadline);
            read_reply(deadline);
        } catch (const SmtpError&) {
            // Whatever QUIT comes to, the exchange that mattered is over.
        }
    }
    close();
}

void SmtpClient::close() noexcept {
    socket_.close();
    extensions_.clear();
    // With the flag down, a quit() after close() sends nothing.
    idle_ = false;
}

SmtpReply SmtpClient::command(const std::string& line) {
    // A line break inside an argument would smuggle a command of its own.
    if (line.find_first_of("\r\n") != std::string::npos) {
        throw SmtpError(SmtpFailure::protocol, "line break inside an SMTP command");
    }
    // Stays down if the write or the read throws, so that quit() does not send QUIT into an
    // exchange left half done.
    idle_ = false;
    const auto deadline = Clock::now() + timeout_;
    socket_.write_all(line + "\r\n", deadline);
    return read_reply(deadline);
}

// The whole reply, however many lines, within the one deadline.
SmtpReply SmtpClient::read_reply(Clock::time_point deadline) {
    SmtpReplyParser parser;
    for (;;) {
        // The parser yields nothing until the reply's last line has been fed. The flag goes up for
        // any complete reply, refusals included, since the connection is then ready for another
        // command.
        if (auto reply = parser.feed(socket_.read_line(MAX_REPLY_LINE, deadline))) {
            idle_ = true;
            return *std::move(reply);
        }
    }
}

// For steps where a single code lets the exchange go on. The reply travels in the error, so the
// caller can still tell a temporary refusal from a final one.
void SmtpClient::expect(const SmtpReply& reply, int code, const char* step) {
    if (reply.code != code) {
        throw SmtpError(SmtpFailure::reply,
                        std::string("unexpected reply to ") + step + ": " +
                            std::to_string(reply.code) + " " + reply.text(),
                        reply);
    }
}

// Has to treat line ends exactly as smtp_wire_form() does, or the declared size would not match
// what is sent. For "a\n.b" it counts 1 + 2 + 2 + 2 = 7, while the wire form takes 11: one doubled
// dot and three bytes of closing line more.
std::uint64_t smtp_message_size(std::string_view message) {
    std::uint64_t size = 0;
    bool line_start = true;
    for (std::size_t i = 0; i < message.size(); ++i) {
        const char c = message[i];
        if (c == '\r' || c == '\n') {
            // CR LF is taken as one line end; a lone CR or LF counts as one by itself.
            if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') {
                ++i;
            }
            size += 2;
            line_start = true;
            continue;
        }
        ++size;
        line_start = false;
    }
    return line_start ? size : size + 2;
}

std::string smtp_wire_form(std::string_view message) {
    std::string out;
    // A guess at the room for added CRs and dots; a message that needs more just makes the string
    // grow.
    out.reserve(message.size() + message.size() / 64 + 8);
    bool line_start = true;
    for (std::size_t i = 0; i < message.size(); ++i) {
        const char c = message[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') {
                ++i;
            }
            out += "\r\n";
            line_start = true;
            continue;
        }
        // The server removes one leading dot from each line. Without the doubling, a line holding
        // a single dot would end the message early, and the rest would be read as commands.
        if (line_start && c == '.') {
            out.push_back('.');
        }
        out.push_back(c);
        line_start = false;
    }
    // The closing dot must stand on its own line: "hi" without this break would become "hi." and
    // the server would keep waiting. An empty message needs no break and goes out as the closing
    // line alone.
    if (!line_start) {
        out += "\r\n";
    }
    out += ".\r\n";
    return out;
}

}  // namespace tellvane
