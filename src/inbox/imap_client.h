#pragma once

#include "inbox/imap_response.h"
#include "providers/peer_certificate.h"
#include "providers/tls_socket.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace tellvane {

enum class ImapSecurity {
    implicit_tls,  // TLS from the first byte (port 993)
    starttls,      // plain greeting, then STARTTLS before anything else (port 143)
};

// What went wrong inside the IMAP client; the reader turns these into the user's sentences.
enum class ImapFailure {
    network,            // resolution, refused connection, time-out, broken connection, TLS error
    certificate,        // the certificate chain or the host name failed verification
    missing_extension,  // STARTTLS or a login the client can use is not offered
    login_refused,      // the server answered the login with NO
    refused,            // a command answered with NO or BAD (a folder that cannot be opened)
    protocol,           // bytes that are no IMAP, or beyond our limits
    cancelled,          // the program is closing
};

struct ImapError : std::runtime_error {
    ImapError(ImapFailure failure, const std::string& detail, PeerCertificate certificate = {})
        : std::runtime_error(detail), failure(failure), certificate(std::move(certificate)) {}
    ImapFailure failure;
    PeerCertificate certificate;  // for `certificate`
};

struct ImapMailbox {
    std::string name;
    std::vector<std::string> attributes;  // "\Junk", "\HasNoChildren", …
    bool has_attribute(std::string_view attribute) const;
};

struct ImapFolderStatus {
    std::string name;
    std::uint32_t uidvalidity = 0;
    std::uint32_t uidnext = 0;  // 0 when the server did not say
    std::uint32_t messages = 0;
};

// The folders and the state of those asked about, as one round trip found them.
struct ImapSurvey {
    std::vector<ImapMailbox> mailboxes;
    std::vector<ImapFolderStatus> statuses;
};

struct ImapMessageInfo {
    std::uint32_t uid = 0;
    std::uint64_t size = 0;
    double internal_date = 0;
};

// A small read-only IMAP client: it can look, never touch. The only commands it can send are
// CAPABILITY, STARTTLS, AUTHENTICATE PLAIN / LOGIN, LIST, STATUS, EXAMINE, UID SEARCH,
// UID FETCH of sizes, dates and BODY.PEEK sections, and LOGOUT: nothing that sets a flag,
// moves, copies, expunges or selects a folder for writing.
//
// Every step has one deadline, however the server paces its bytes: connecting, each TLS
// handshake, the greeting, and each command with the whole of its answer, literals included,
// get the time-out; a FETCH gets the time-out and a second for every MIN_DOWNLOAD_RATE bytes of
// the messages as the server sized them. A stop request ends any wait within a tenth of a
// second (ImapError `cancelled`).
class ImapClient {
  public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds DEFAULT_TIMEOUT{25'000};
    static constexpr std::size_t MAX_LINE = 8 * 1024 * 1024;
    // The largest literal the client accepts: a message body is asked for with a cap of its
    // own below this.
    static constexpr std::size_t MAX_LITERAL = 12 * 1024 * 1024;
    // The most that the answers to one command other than FETCH may hold together: far above a
    // LIST of thousands of folders or a SEARCH of a whole mailbox.
    static constexpr std::size_t MAX_ANSWER = 32 * 1024 * 1024;
    // The slowest download of messages that is still waited for, in bytes a second.
    static constexpr std::size_t MIN_DOWNLOAD_RATE = 16 * 1024;

    explicit ImapClient(std::chrono::milliseconds timeout = DEFAULT_TIMEOUT,
                        std::stop_token stop = {});
    ~ImapClient();
    ImapClient(const ImapClient&) = delete;
    ImapClient& operator=(const ImapClient&) = delete;

    // Ends with an encrypted connection, the greeting read and the capabilities known.
    void connect(const std::string& host, int port, ImapSecurity security);
    // AUTHENTICATE PLAIN when offered, else LOGIN; a NO throws `login_refused`.
    void login(const std::string& user, const std::string& password);

    // Every folder with its attributes (SPECIAL-USE ones among them when the server has them).
    std::vector<ImapMailbox> list();
    // LIST and the STATUS of each of `folders`, all asked at once: one round trip however many
    // folders there are.
    // Without `with_list`, the STATUS alone.
    ImapSurvey survey(const std::vector<std::string>& folders, bool with_list = true);
    // Opens `folder` read-only.
    ImapFolderStatus examine(const std::string& folder);
    // UIDs from `first_uid` on of messages received on or after the day of `since`, ascending.
    std::vector<std::uint32_t> search(std::uint32_t first_uid, double since);
    // Size and arrival of each message, ascending by UID.
    std::vector<ImapMessageInfo> describe(const std::vector<std::uint32_t>& uids);
    // The bytes of each of `messages` (its header only with `headers_only`), at most `cap` of
    // them, handed to `each` as they arrive, in the server's order, each message once. Their
    // sizes set the deadline. Nothing is marked read.
    void fetch(const std::vector<ImapMessageInfo>& messages, bool headers_only, std::size_t cap,
               const std::function<void(std::uint32_t uid, std::string bytes)>& each);
    // LOGOUT without waiting long for its answer, then the connection is dropped. Never throws.
    void logout() noexcept;

    bool offers(std::string_view capability) const;
    // How many times the client waited for the server to answer something it had sent.
    int round_trips() const { return round_trips_; }

  private:
    struct Result {
        ImapResponse done;
        std::vector<ImapResponse> untagged;
    };
    // Sends all the commands at once and waits for each one's tagged answer, all within one
    // time-out.
    std::vector<Result> run(const std::vector<std::string>& commands);
    std::string list_command() const;
    static std::vector<ImapMailbox> mailboxes_of(const Result& result);
    static ImapFolderStatus status_of(const std::string& folder, const Result& result);
    Result run_one(const std::string& command);
    Result run_ok(const std::string& command, ImapFailure on_refusal);
    // One whole response, literals included, before `deadline`.
    ImapResponse read_response(Clock::time_point deadline);
    ImapRawResponse read_raw(Clock::time_point deadline);
    std::string read_line(Clock::time_point deadline);
    void write(const std::string& bytes, Clock::time_point deadline);
    void read_capabilities(const ImapResponse& response);
    void ask_capabilities();
    std::string next_tag();
    [[noreturn]] void rethrow_socket_error();

    TlsSocket socket_;
    std::chrono::milliseconds timeout_;
    std::vector<std::string> capabilities_;
    int next_tag_ = 1;
    int round_trips_ = 0;
    std::size_t received_ = 0;  // bytes of responses read so far
};

}  // namespace tellvane
