#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tellvane {

// One value of an IMAP response: an atom (numbers, flags and NIL among them), a string
// (quoted or literal: the bytes as sent) or a parenthesised list.
struct ImapValue {
    enum class Type { atom, string, list };
    Type type = Type::atom;
    std::string text;              // atom or string
    std::vector<ImapValue> items;  // list

    bool is_atom(std::string_view word) const;  // case-insensitive
    bool is_nil() const { return is_atom("NIL"); }
    // A number-valued atom; nothing for anything else or a value beyond 64 bits.
    std::optional<std::uint64_t> number() const;
};

// One server response. A status response (OK, NO, BAD, BYE, PREAUTH, tagged or not) keeps its
// bracketed response code and its text apart; any other untagged response ("* 3 EXISTS",
// "* LIST (…) "/" INBOX") keeps its values.
struct ImapResponse {
    std::string tag;     // "*", "+" or the command's tag
    std::string status;  // upper-case; empty for data
    std::string code;    // what stood between [ and ], without them
    std::string text;    // what followed the status and code (a continuation's whole text)
    std::vector<ImapValue> data;

    // The first word of `code` and the rest ("UIDVALIDITY", "3857529045").
    std::string code_name() const;
    std::string code_argument() const;
};

// The bytes broke the grammar or a limit; never about the network.
struct ImapSyntaxError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A response's text with each literal's "{N}" left in place and its bytes apart, in order, as
// the client read them.
struct ImapRawResponse {
    std::string line;
    std::vector<std::string> literals;
};

// Nesting deeper than this is no mail server's.
inline constexpr int IMAP_MAX_NESTING = 32;

ImapResponse parse_imap_response(const ImapRawResponse& raw);

// The byte count a line announces when it ends with a literal ("{123}" or "{123+}"); nothing
// when it does not end with one.
std::optional<std::size_t> trailing_literal(std::string_view line);

// INTERNALDATE ("03-Jan-2027 16:48:19 +0000") as seconds since the epoch; nothing when it is
// not one.
std::optional<double> imap_date_time(std::string_view text);
// The date SEARCH SINCE takes ("3-Jan-2027"), in UTC.
std::string imap_search_date(double seconds);

// A folder name or a login as an IMAP quoted string; nothing when it holds what a quoted
// string cannot carry (line breaks, NUL, bytes beyond ASCII).
std::optional<std::string> imap_quoted(std::string_view text);

// UIDs in ascending order as a compact set: "3:7,9,12:13".
std::string imap_uid_set(const std::vector<std::uint32_t>& ascending);

}  // namespace tellvane
