/*
 * Speaks IMAP over one socket: commands get a tag, are written out, and their answers are parsed
 * and matched by that tag. Bytes rise through read_line(), read_raw() and read_response(); run()
 * pairs answers with commands, while fetch() and one branch of login() hold a conversation of
 * their own. The order is connect(), login(), then list() or survey(), with examine() before
 * search(), describe() and fetch(), which act on the folder it opened. The tag counter, the
 * received byte count and the capability list are shared by these steps.
 */
#include "inbox/imap_client.h"

#include "providers/smtp_error.h"

#include <QByteArray>

#include <algorithm>
#include <cctype>

namespace tellvane {

namespace {

constexpr std::chrono::milliseconds LOGOUT_WAIT{1000};

// Compares without regard to case, as IMAP keywords are. The unsigned char matters: std::toupper
// is undefined for a negative char.
bool same_word(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::toupper(x) == std::toupper(y);
           });
}

[[noreturn]] void protocol_failure(const std::string& detail) {
    throw ImapError(ImapFailure::protocol, detail);
}

std::string quoted_or_fail(std::string_view text) {
    const auto quoted = imap_quoted(text);
    if (!quoted)
        protocol_failure("a name the client cannot send safely");
    return *quoted;
}

// number() can hold more than 32 bits, so the range is checked before the cast: 4294967296 would
// otherwise become 0, which is no UID.
std::uint32_t as_uid(const ImapValue& value) {
    const auto number = value.number();
    if (!number || *number == 0 || *number > 0xFFFFFFFFu)
        protocol_failure("not a UID: " + value.text);
    return static_cast<std::uint32_t>(*number);
}

// The attribute list of a FETCH response ("* 12 FETCH (UID 5 …)"); null for anything else.
const std::vector<ImapValue>* fetch_items(const ImapResponse& response) {
    // The pointer returned leads into the response, so it is good only while that response lives.
    if (response.data.size() != 3 || !response.data[1].is_atom("FETCH") ||
        response.data[2].type != ImapValue::Type::list)
        return nullptr;
    return &response.data[2].items;
}

// The value that follows the item called `name` in a FETCH attribute list.
const ImapValue* fetch_item(const std::vector<ImapValue>& items, std::string_view name) {
    // Steps in pairs of name and value, so a value that happens to spell the name is not taken for
    // it; an odd last item is ignored.
    for (std::size_t i = 0; i + 1 < items.size(); i += 2)
        if (items[i].type == ImapValue::Type::atom && same_word(items[i].text, name))
            return &items[i + 1];
    return nullptr;
}

// The body section of a FETCH answer, whatever its spelling ("BODY[]<0>", "BODY[HEADER]").
const ImapValue* fetch_body(const std::vector<ImapValue>& items) {
    for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
        const std::string& name = items[i].text;
        if (items[i].type == ImapValue::Type::atom && name.size() >= 5 &&
            same_word(std::string_view(name).substr(0, 5), "BODY["))
            return &items[i + 1];
    }
    return nullptr;
}

}  // namespace

bool ImapMailbox::has_attribute(std::string_view attribute) const {
    return std::any_of(attributes.begin(), attributes.end(),
                       [&](const std::string& a) { return same_word(a, attribute); });
}

ImapClient::ImapClient(std::chrono::milliseconds timeout, std::stop_token stop)
    : socket_(timeout, std::move(stop)), timeout_(timeout) {}

ImapClient::~ImapClient() {
    socket_.close();
}

// Must be called from within a catch block: the bare throw raises the current exception again so
// that it can be sorted, and with none in flight it would end the program. A failure without a
// case of its own counts as a network failure.
void ImapClient::rethrow_socket_error() {
    try {
        throw;
    } catch (const SmtpError& error) {
        switch (error.failure) {
            case SmtpFailure::certificate:
                throw ImapError(ImapFailure::certificate, error.what(), error.certificate);
            case SmtpFailure::cancelled:
                throw ImapError(ImapFailure::cancelled, error.what());
            case SmtpFailure::protocol:
                throw ImapError(ImapFailure::protocol, error.what());
            default:
                throw ImapError(ImapFailure::network, error.what());
        }
    }
}

std::string ImapClient::read_line(Clock::time_point deadline) {
    try {
        std::string line = socket_.read_line(MAX_LINE, deadline);
        received_ += line.size() + 2;
        return line;
    } catch (const SmtpError&) {
        rethrow_socket_error();
    }
}

void ImapClient::write(const std::string& bytes, Clock::time_point deadline) {
    try {
        socket_.write_all(bytes, deadline);
    } catch (const SmtpError&) {
        rethrow_socket_error();
    }
}

// A literal is announced at the end of a line: for "* 1 FETCH (BODY[] {3}", then abc, then ")",
// the line becomes "* 1 FETCH (BODY[] {3})" and literals holds "abc". The marker stays in the
// line, so the place of the literal is not lost.
ImapRawResponse ImapClient::read_raw(Clock::time_point deadline) {
    ImapRawResponse raw;
    raw.line = read_line(deadline);
    while (const auto size = trailing_literal(raw.line)) {
        // Checked before reading, so an announced size cannot make the client take in more than
        // the limit.
        if (*size > MAX_LITERAL)
            protocol_failure("literal beyond the limit");
        try {
            raw.literals.push_back(socket_.read_exact(*size, deadline));
        } catch (const SmtpError&) {
            rethrow_socket_error();
        }
        received_ += *size;
        const std::string more = read_line(deadline);
        // read_line() bounds each piece; this bounds their sum, which many small literals could
        // otherwise stretch.
        if (raw.line.size() + more.size() > MAX_LINE)
            protocol_failure("response beyond the limit");
        raw.line += more;
    }
    return raw;
}

ImapResponse ImapClient::read_response(Clock::time_point deadline) {
    try {
        ImapResponse response = parse_imap_response(read_raw(deadline));
        // A BYE becomes an exception for whoever is reading, so callers need not look for it. The
        // handler below takes syntax errors and lets it pass.
        if (response.tag == "*" && response.status == "BYE")
            throw ImapError(ImapFailure::network, "server said BYE: " + response.text);
        return response;
    } catch (const ImapSyntaxError& error) {
        protocol_failure(error.what());
    }
}

std::string ImapClient::next_tag() {
    // Appended rather than "t" + to_string(): GCC 12 at -O2 warns falsely (-Wrestrict) on the
    // latter, which the Windows build treats as an error.
    std::string tag = "t";
    tag += std::to_string(next_tag_++);
    return tag;
}

// Sends the commands in one write and so counts one round trip, whatever their number. For two
// commands tagged t1 and t2, untagged lines go to results[0] until t1 is answered, then to
// results[1] until t2 is. A NO or BAD is returned, not thrown; callers look at done.status.
std::vector<ImapClient::Result> ImapClient::run(const std::vector<std::string>& commands) {
    std::vector<std::string> tags;
    std::string bytes;
    for (const std::string& command : commands) {
        tags.push_back(next_tag());
        bytes += tags.back() + ' ' + command + "\r\n";
    }
    // One deadline covers the write and the answers together, so a server sending slowly cannot
    // extend it line by line.
    const auto deadline = Clock::now() + timeout_;
    write(bytes, deadline);
    ++round_trips_;
    // The server answers in order: untagged data before a tagged answer belongs to the first
    // command still waiting for one.
    std::vector<Result> results(commands.size());
    std::size_t waiting = 0;
    const std::size_t before = received_;
    while (waiting < commands.size()) {
        ImapResponse response = read_response(deadline);
        // The allowance grows with the batch: three commands may bring 3 * MAX_ANSWER bytes in
        // total, whichever of them they belong to.
        if (received_ - before > MAX_ANSWER * commands.size())
            protocol_failure("answer beyond the limit");
        if (response.tag == "*") {
            results[waiting].untagged.push_back(std::move(response));
        } else if (response.tag == tags[waiting]) {
            results[waiting++].done = std::move(response);
        } else {
            protocol_failure("unexpected answer: " + response.tag);
        }
    }
    return results;
}

ImapClient::Result ImapClient::run_one(const std::string& command) {
    return std::move(run({command}).front());
}

ImapClient::Result ImapClient::run_ok(const std::string& command, ImapFailure on_refusal) {
    Result result = run_one(command);
    if (result.done.status != "OK")
        throw ImapError(on_refusal, result.done.status + " " + result.done.text);
    return result;
}

// Capabilities come either as a code in a status line, "* OK [CAPABILITY ...]", or as untagged
// data, "* CAPABILITY ...". Either form replaces the list instead of adding to it, so what was
// offered before TLS or login does not linger beside the new one; a response with neither leaves
// the list as it was.
void ImapClient::read_capabilities(const ImapResponse& response) {
    if (response.code_name() == "CAPABILITY") {
        capabilities_.clear();
        const std::string words = response.code_argument();
        std::size_t at = 0;
        while (at < words.size()) {
            // For the last word find() gives npos, which min() turns into the end of the text; a
            // double space gives an empty word, which is skipped.
            const auto end = std::min(words.find(' ', at), words.size());
            if (end > at)
                capabilities_.push_back(words.substr(at, end - at));
            at = end + 1;
        }
    } else if (!response.data.empty() && response.data[0].is_atom("CAPABILITY")) {
        capabilities_.clear();
        for (std::size_t i = 1; i < response.data.size(); ++i)
            capabilities_.push_back(response.data[i].text);
    }
}

void ImapClient::ask_capabilities() {
    const Result result = run_ok("CAPABILITY", ImapFailure::protocol);
    for (const ImapResponse& response : result.untagged)
        read_capabilities(response);
}

bool ImapClient::offers(std::string_view capability) const {
    return std::any_of(capabilities_.begin(), capabilities_.end(),
                       [&](const std::string& c) { return same_word(c, capability); });
}

// With implicit TLS the handshake comes before the greeting; with STARTTLS the greeting and the
// first capability list are read in the clear. If STARTTLS was chosen but is not offered or is
// refused, connect() throws rather than go on in the clear.
void ImapClient::connect(const std::string& host, int port, ImapSecurity security) {
    try {
        socket_.connect(host, port);
        if (security == ImapSecurity::implicit_tls)
            socket_.start_tls(host);
    } catch (const SmtpError&) {
        rethrow_socket_error();
    }
    ++round_trips_;
    const ImapResponse greeting = read_response(Clock::now() + timeout_);
    // PREAUTH in the clear would be a session nobody could trust; over TLS there is nothing
    // left to log in to, which this client does not expect from a mailbox either.
    if (greeting.tag != "*" || greeting.status != "OK")
        protocol_failure("greeting: " + greeting.status + " " + greeting.text);
    read_capabilities(greeting);
    if (capabilities_.empty())
        ask_capabilities();
    if (security == ImapSecurity::starttls) {
        if (!offers("STARTTLS"))
            throw ImapError(ImapFailure::missing_extension, "STARTTLS not offered");
        run_ok("STARTTLS", ImapFailure::missing_extension);
        // Anything already waiting was sent in the clear, ahead of the handshake.
        if (socket_.has_buffered_input())
            protocol_failure("data injected before the TLS handshake");
        try {
            socket_.start_tls(host);
        } catch (const SmtpError&) {
            rethrow_socket_error();
        }
        // What was said in the clear may have been altered; ask again.
        ask_capabilities();
    }
}

// Prefers AUTHENTICATE PLAIN, whose base64 can carry characters that a quoted LOGIN string cannot,
// and falls back to LOGIN unless the server disables it. The ways to log in share the check of the
// final status and the reading of capabilities.
void ImapClient::login(const std::string& user, const std::string& password) {
    Result result;
    if (offers("AUTH=PLAIN")) {
        // An empty identity, the user and the password, parted by NULs: "ann" and "pw" make 7
        // bytes. The first NUL is built by count because the literal "\0" would convert to an
        // empty string.
        const std::string credentials = std::string(1, '\0') + user + '\0' + password;
        const std::string encoded = QByteArray::fromStdString(credentials).toBase64().toStdString();
        // SASL-IR lets the credentials go with the command, in one round trip instead of two.
        if (offers("SASL-IR")) {
            result = run_one("AUTHENTICATE PLAIN " + encoded);
        } else {
            // One command, however many times the server speaks in it.
            const std::string tag = next_tag();
            const auto deadline = Clock::now() + timeout_;
            write(tag + " AUTHENTICATE PLAIN\r\n", deadline);
            ++round_trips_;
            // A "+" asks for the credentials; on any other answer they are not sent.
            const ImapResponse go_on = read_response(deadline);
            if (go_on.tag != "+")
                throw ImapError(ImapFailure::login_refused, go_on.status + " " + go_on.text);
            write(encoded + "\r\n", deadline);
            ++round_trips_;
            for (;;) {
                ImapResponse response = read_response(deadline);
                if (response.tag == tag) {
                    result.done = std::move(response);
                    break;
                }
                result.untagged.push_back(std::move(response));
            }
        }
    } else if (!offers("LOGINDISABLED")) {
        const auto quoted_user = imap_quoted(user);
        const auto quoted_password = imap_quoted(password);
        if (!quoted_user || !quoted_password)
            throw ImapError(ImapFailure::missing_extension, "no login for these characters");
        result = run_one("LOGIN " + *quoted_user + " " + *quoted_password);
    } else {
        throw ImapError(ImapFailure::missing_extension, "no usable login offered");
    }
    if (result.done.status != "OK")
        throw ImapError(ImapFailure::login_refused, result.done.status + " " + result.done.text);
    // The server's abilities after login may differ; most say them in the answer.
    read_capabilities(result.done);
    for (const ImapResponse& response : result.untagged)
        read_capabilities(response);
}

// RETURN needs LIST-EXTENDED, and SPECIAL-USE gives it something to return, so a server without
// both gets the plain LIST, as it could refuse the longer one.
std::string ImapClient::list_command() const {
    return offers("SPECIAL-USE") && offers("LIST-EXTENDED") ? R"(LIST "" "*" RETURN (SPECIAL-USE))"
                                                            : R"(LIST "" "*")";
}

// Expects "* LIST (attributes) delimiter name": d[1] is the attribute list and d[3] the name.
// Untagged data of another shape is skipped, as a server may send some on its own.
std::vector<ImapMailbox> ImapClient::mailboxes_of(const Result& result) {
    if (result.done.status != "OK")
        throw ImapError(ImapFailure::refused,
                        "LIST: " + result.done.status + " " + result.done.text);
    std::vector<ImapMailbox> mailboxes;
    for (const ImapResponse& response : result.untagged) {
        const auto& d = response.data;
        if (d.size() < 4 || !d[0].is_atom("LIST") || d[1].type != ImapValue::Type::list ||
            d[3].type == ImapValue::Type::list)
            continue;
        ImapMailbox mailbox;
        mailbox.name = d[3].text;
        for (const ImapValue& attribute : d[1].items)
            mailbox.attributes.push_back(attribute.text);
        mailboxes.push_back(std::move(mailbox));
    }
    return mailboxes;
}

// Values follow their names, as in (UIDNEXT 9 UIDVALIDITY 3 MESSAGES 8). One that is not a number
// counts as 0, and one not given keeps the default of ImapFolderStatus.
ImapFolderStatus ImapClient::status_of(const std::string& folder, const Result& result) {
    if (result.done.status != "OK")
        throw ImapError(ImapFailure::refused,
                        folder + ": " + result.done.status + " " + result.done.text);
    ImapFolderStatus status;
    status.name = folder;
    for (const ImapResponse& response : result.untagged) {
        const auto& d = response.data;
        if (d.size() < 3 || !d[0].is_atom("STATUS") || d[2].type != ImapValue::Type::list)
            continue;
        const auto& items = d[2].items;
        for (std::size_t k = 0; k + 1 < items.size(); k += 2) {
            const auto value = static_cast<std::uint32_t>(items[k + 1].number().value_or(0));
            if (items[k].is_atom("UIDNEXT"))
                status.uidnext = value;
            else if (items[k].is_atom("UIDVALIDITY"))
                status.uidvalidity = value;
            else if (items[k].is_atom("MESSAGES"))
                status.messages = value;
        }
    }
    return status;
}

std::vector<ImapMailbox> ImapClient::list() {
    return mailboxes_of(run_one(list_command()));
}

// Asks for the list and the folders' states in one round trip. Results keep the order of the
// commands, so with the list in front folder 0 is results[1], without it results[0]. One refused
// STATUS makes the whole survey throw.
ImapSurvey ImapClient::survey(const std::vector<std::string>& folders, bool with_list) {
    std::vector<std::string> commands;
    if (with_list)
        commands.push_back(list_command());
    for (const std::string& folder : folders)
        commands.push_back("STATUS " + quoted_or_fail(folder) + " (UIDNEXT UIDVALIDITY MESSAGES)");
    const std::vector<Result> results = run(commands);
    ImapSurvey survey;
    const std::size_t first = with_list ? 1 : 0;
    if (with_list)
        survey.mailboxes = mailboxes_of(results[0]);
    for (std::size_t i = 0; i < folders.size(); ++i)
        survey.statuses.push_back(status_of(folders[i], results[first + i]));
    return survey;
}

// EXAMINE opens the folder read-only, so reading changes no flags. Its numbers arrive in two
// forms: codes such as "* OK [UIDVALIDITY 3]" and data such as "* 8 EXISTS".
ImapFolderStatus ImapClient::examine(const std::string& folder) {
    const Result result = run_ok("EXAMINE " + quoted_or_fail(folder), ImapFailure::refused);
    ImapFolderStatus status;
    status.name = folder;
    for (const ImapResponse& response : result.untagged) {
        const auto number = [&] {
            ImapValue argument;
            argument.text = response.code_argument();
            return static_cast<std::uint32_t>(argument.number().value_or(0));
        };
        if (response.code_name() == "UIDVALIDITY")
            status.uidvalidity = number();
        else if (response.code_name() == "UIDNEXT")
            status.uidnext = number();
        else if (response.data.size() == 2 && response.data[1].is_atom("EXISTS"))
            status.messages = static_cast<std::uint32_t>(response.data[0].number().value_or(0));
    }
    return status;
}

std::vector<std::uint32_t> ImapClient::search(std::uint32_t first_uid, double since) {
    // 0 is no valid UID, so the range starts at 1 at the lowest. SINCE compares days, not times,
    // so messages from earlier on that day can be among the results.
    const Result result =
        run_ok("UID SEARCH UID " + std::to_string(std::max<std::uint32_t>(first_uid, 1)) +
                   ":* SINCE " + imap_search_date(since),
               ImapFailure::refused);
    std::vector<std::uint32_t> uids;
    for (const ImapResponse& response : result.untagged) {
        if (response.data.empty() || !response.data[0].is_atom("SEARCH"))
            continue;
        for (std::size_t i = 1; i < response.data.size(); ++i)
            uids.push_back(as_uid(response.data[i]));
    }
    // "n:*" names the last message even when its UID is below n.
    std::erase_if(uids, [&](std::uint32_t uid) { return uid < first_uid; });
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    return uids;
}

std::vector<ImapMessageInfo> ImapClient::describe(const std::vector<std::uint32_t>& uids) {
    if (uids.empty())
        return {};
    const Result result =
        run_ok("UID FETCH " + imap_uid_set(uids) + " (UID RFC822.SIZE INTERNALDATE)",
               ImapFailure::refused);
    std::vector<ImapMessageInfo> infos;
    for (const ImapResponse& response : result.untagged) {
        // A message gone since the search gets no answer, so the result can be shorter than uids.
        // A size or date that cannot be read becomes 0.
        const auto* items = fetch_items(response);
        const ImapValue* uid = items ? fetch_item(*items, "UID") : nullptr;
        if (uid == nullptr)
            continue;
        ImapMessageInfo info;
        info.uid = as_uid(*uid);
        if (const ImapValue* size = fetch_item(*items, "RFC822.SIZE"))
            info.size = size->number().value_or(0);
        if (const ImapValue* date = fetch_item(*items, "INTERNALDATE"))
            info.internal_date = imap_date_time(date->text).value_or(0);
        infos.push_back(info);
    }
    std::sort(infos.begin(), infos.end(),
              [](const ImapMessageInfo& a, const ImapMessageInfo& b) { return a.uid < b.uid; });
    return infos;
}

// Streams up to the first cap bytes of the messages to `each`, in the order the server gives them.
// `each` runs while later answers are still to be read: it must not start another command on this
// client, and the time it takes counts toward the deadline. A message the server does not return
// brings no call and no error.
void ImapClient::fetch(const std::vector<ImapMessageInfo>& messages, bool headers_only,
                       std::size_t cap,
                       const std::function<void(std::uint32_t uid, std::string bytes)>& each) {
    if (messages.empty())
        return;
    // read_raw() refuses a literal above MAX_LITERAL, so no more than that is asked for.
    cap = std::min(cap, MAX_LITERAL);
    std::vector<std::uint32_t> uids;
    std::uint64_t bytes = 0;
    for (const ImapMessageInfo& message : messages) {
        uids.push_back(message.uid);
        bytes += std::min<std::uint64_t>(message.size, cap);
    }
    const std::string tag = next_tag();
    // PEEK keeps the server from marking the messages as seen.
    const std::string section = headers_only ? "BODY.PEEK[HEADER]" : "BODY.PEEK[]";
    // The time grows with the bytes expected: 600 bytes at a rate of 100 a second would add 6
    // seconds to the timeout.
    const auto deadline = Clock::now() + timeout_ + std::chrono::seconds(bytes / MIN_DOWNLOAD_RATE);
    write(tag + " UID FETCH " + imap_uid_set(uids) + " (UID " + section + "<0." +
              std::to_string(cap) + ">)\r\n",
          deadline);
    ++round_trips_;
    // Each message is handed on as soon as it is read, so a batch never sits in memory whole;
    // a message nobody asked for, or one given twice, is not handed on at all.
    std::sort(uids.begin(), uids.end());
    for (;;) {
        ImapResponse response = read_response(deadline);
        if (response.tag == tag) {
            if (response.status != "OK")
                throw ImapError(ImapFailure::refused, response.status + " " + response.text);
            return;
        }
        const auto* items = fetch_items(response);
        const ImapValue* uid = items ? fetch_item(*items, "UID") : nullptr;
        const ImapValue* body = items ? fetch_body(*items) : nullptr;
        if (uid == nullptr || body == nullptr)
            continue;  // a flag change the server reports on its own
        // Needs uids sorted. Erasing a UID once it is found makes a second copy of the message
        // miss the search.
        const auto wanted = std::lower_bound(uids.begin(), uids.end(), as_uid(*uid));
        if (wanted == uids.end() || *wanted != as_uid(*uid))
            continue;
        uids.erase(wanted);
        each(as_uid(*uid), body->is_nil() ? std::string() : body->text);
    }
}

void ImapClient::logout() noexcept {
    try {
        // The BYE and the answer matter to nobody; a server that is slow to give them is not
        // waited for.
        const auto deadline = Clock::now() + LOGOUT_WAIT;
        // Goes to the socket directly, because read_response() would turn the expected BYE into an
        // exception. If this fails, the socket is still closed below.
        socket_.write_all(next_tag() + " LOGOUT\r\n", deadline);
        socket_.read_line(MAX_LINE, deadline);
    } catch (...) {
    }
    socket_.close();
}

}  // namespace tellvane
