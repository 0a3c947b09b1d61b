/*
 * Turns what an IMAP server sends into values and builds some of the strings a command needs.
 * parse_imap_response runs a Tokenizer over a line whose literals were cut out beforehand; the
 * tokenizer hands them back in order, so the line and its list of literals must stay as they were
 * read together. Status text is kept as plain text, while other untagged answers become trees of
 * ImapValue. Broken grammar throws ImapSyntaxError, whereas the number and date readers return
 * nothing. No state is kept between calls.
 */
#include "inbox/imap_response.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

namespace tellvane {

namespace {

// Both bytes are taken as unsigned char because std::toupper is undefined for a negative char,
// which bytes above 0x7F can be.
bool same_word(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::toupper(x) == std::toupper(y);
           });
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool status_word(std::string_view word) {
    for (const char* status : {"OK", "NO", "BAD", "BYE", "PREAUTH"})
        if (same_word(word, status))
            return true;
    return false;
}

// A forward-only cursor over one response. It holds references to the raw line and literals, and
// its views point into that line, so the raw response must outlive both.
class Tokenizer {
  public:
    explicit Tokenizer(const ImapRawResponse& raw) : text_(raw.line), literals_(raw.literals) {}

    bool at_end() const { return at_ >= text_.size(); }

    void skip_spaces() {
        while (!at_end() && text_[at_] == ' ')
            ++at_;
    }

    std::string_view rest() const { return std::string_view(text_).substr(at_); }
    void skip(std::size_t n) { at_ = std::min(text_.size(), at_ + n); }

    // A word up to the next space.
    std::string_view word() {
        const std::size_t start = at_;
        while (!at_end() && text_[at_] != ' ')
            ++at_;
        return std::string_view(text_).substr(start, at_ - start);
    }

    // Each pass consumes at least one character or throws, so the loop ends; a line with nothing
    // but spaces left gives an empty vector.
    std::vector<ImapValue> values() {
        std::vector<ImapValue> out;
        for (skip_spaces(); !at_end(); skip_spaces())
            out.push_back(value(0));
        return out;
    }

  private:
    ImapValue value(int depth) {
        // Lists recurse through here, so this bounds the stack that a run of "(" can use.
        // Top-level values have depth 0, so values inside 32 nested lists still parse.
        if (depth > IMAP_MAX_NESTING)
            throw ImapSyntaxError("response nested too deeply");
        const char c = text_[at_];
        if (c == '(')
            return list(depth);
        if (c == '"')
            return quoted();
        if (c == '{')
            return literal();
        // Only a stray one gets here: list() consumes its own closing parenthesis before asking
        // for a value.
        if (c == ')')
            throw ImapSyntaxError("unbalanced parenthesis");
        return atom();
    }

    ImapValue list(int depth) {
        ImapValue out;
        out.type = ImapValue::Type::list;
        ++at_;
        for (;;) {
            skip_spaces();
            if (at_end())
                throw ImapSyntaxError("list not closed");
            if (text_[at_] == ')') {
                ++at_;
                return out;
            }
            out.items.push_back(value(depth + 1));
        }
    }

    ImapValue quoted() {
        ImapValue out;
        out.type = ImapValue::Type::string;
        for (++at_; !at_end(); ++at_) {
            char c = text_[at_];
            if (c == '"') {
                ++at_;
                return out;
            }
            // A backslash makes the next character literal, so \" does not end the string. A line
            // ending right after the backslash falls through to the throw.
            if (c == '\\') {
                if (++at_ >= text_.size())
                    break;
                c = text_[at_];
            }
            out.text += c;
        }
        throw ImapSyntaxError("quoted string not closed");
    }

    ImapValue literal() {
        const auto close = text_.find('}', at_);
        if (close == std::string::npos || next_literal_ >= literals_.size())
            throw ImapSyntaxError("literal without its bytes");
        // Only the "{N}" marker is skipped in the line, as the bytes are in the list. The n-th
        // marker takes the n-th literal, so values must be read left to right and none twice.
        at_ = close + 1;
        ImapValue out;
        out.type = ImapValue::Type::string;
        out.text = literals_[next_literal_++];
        return out;
    }

    // An atom may hold a bracketed section ("BODY[HEADER]<0>"), spaces and parentheses
    // inside the brackets included.
    ImapValue atom() {
        ImapValue out;
        int brackets = 0;
        while (!at_end()) {
            const char c = text_[at_];
            // Delimiters count only outside brackets, so "BODY[HEADER.FIELDS (FROM TO)]" stays one
            // atom.
            if (brackets == 0 && (c == ' ' || c == '(' || c == ')' || c == '"' || c == '{'))
                break;
            if (c == '[')
                ++brackets;
            else if (c == ']' && brackets > 0)
                --brackets;
            out.text += c;
            ++at_;
        }
        if (out.text.empty())
            throw ImapSyntaxError("empty value");
        return out;
    }

    const std::string& text_;
    const std::vector<std::string>& literals_;
    std::size_t at_ = 0;
    std::size_t next_literal_ = 0;
};

}  // namespace

bool ImapValue::is_atom(std::string_view word) const {
    return type == Type::atom && same_word(text, word);
}

std::optional<std::uint64_t> ImapValue::number() const {
    if (type != Type::atom || text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole atom must be digits: "12ab" stops early and is refused, as is a value that
    // overflows.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string ImapResponse::code_name() const {
    // Without a space, find gives npos and the whole code is the name.
    return upper(std::string_view(code).substr(0, code.find(' ')));
}

std::string ImapResponse::code_argument() const {
    const auto space = code.find(' ');
    return space == std::string::npos ? std::string() : code.substr(space + 1);
}

ImapResponse parse_imap_response(const ImapRawResponse& raw) {
    Tokenizer tokens(raw);
    ImapResponse response;
    response.tag = std::string(tokens.word());
    if (response.tag.empty())
        throw ImapSyntaxError("response without a tag");
    tokens.skip_spaces();
    // A continuation carries free text, so it is returned before anything is tokenized.
    if (response.tag == "+") {
        response.text = std::string(tokens.rest());
        return response;
    }
    const std::string_view rest = tokens.rest();
    const std::string_view first = rest.substr(0, rest.find(' '));
    // "* 3 EXISTS" has "3" here, no status, so its values are parsed as data. A command's own tag
    // must be followed by a status.
    if (!status_word(first)) {
        if (response.tag != "*")
            throw ImapSyntaxError("tagged response without a status");
        response.data = tokens.values();
        return response;
    }
    response.status = upper(first);
    tokens.skip(first.size());
    tokens.skip_spaces();
    // Text after a status is never tokenized: it is prose, where a lone quote or parenthesis would
    // otherwise throw. From "[UIDVALIDITY 3857529045] UIDs valid" the code is what the brackets
    // hold and the text is "UIDs valid".
    std::string_view text = tokens.rest();
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos)
            throw ImapSyntaxError("response code not closed");
        response.code = std::string(text.substr(1, close - 1));
        text.remove_prefix(close + 1);
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
    }
    response.text = std::string(text);
    return response;
}

std::optional<std::size_t> trailing_literal(std::string_view line) {
    if (line.size() < 3 || line.back() != '}')
        return std::nullopt;
    line.remove_suffix(1);
    if (line.back() == '+')
        line.remove_suffix(1);
    // The last brace counts, so earlier ones in the line do no harm. "BODY[] {123+}" has lost "+}"
    // by now and yields 123; "{}" and "{+}" have no digits left and yield nothing.
    const auto open = line.rfind('{');
    if (open == std::string_view::npos || open + 1 == line.size())
        return std::nullopt;
    std::size_t size = 0;
    const char* first = line.data() + open + 1;
    const char* last = line.data() + line.size();
    const auto [end, error] = std::from_chars(first, last, size);
    if (error != std::errc() || end != last)
        return std::nullopt;
    return size;
}

namespace {

constexpr std::array<const char*, 12> MONTHS = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long long days_from_civil(long long y, unsigned m, unsigned d) {
    // January and February count as the end of the previous year, which puts the leap day last in
    // the shifted year.
    y -= m <= 2;
    // Rounds down for negative years too, so the year within the 400-year era stays between 0 and
    // 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March. For 3 January the shifted month is 10: (153 * 10 + 2) / 5 = 306, plus 3
    // - 1 gives 308.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days. For 2027-01-03 the era is 5 and doe is 9804, so 730485 + 9804 -
    // 719468 = 20821.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

bool digits(std::string_view text, int& value) {
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<double> imap_date_time(std::string_view text) {
    // "dd-Mon-yyyy hh:mm:ss +zzzz", the day possibly written with a leading space.
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    const auto dash = text.find('-');
    // Checked before any substr, so the fixed offsets below stay inside the text. The part from
    // the second dash on must then be exactly 20 characters.
    if (dash == std::string_view::npos || text.size() < dash + 1 + 3 + 1 + 4 + 1 + 8 + 1 + 5)
        return std::nullopt;
    int day = 0, year = 0, hour = 0, minute = 0, second = 0, zone = 0;
    const std::string_view month = text.substr(dash + 1, 3);
    const std::string_view after = text.substr(dash + 4);
    if (!digits(text.substr(0, dash), day) || after.size() != 20 || after[0] != '-' ||
        !digits(after.substr(1, 4), year) || after[5] != ' ' || !digits(after.substr(6, 2), hour) ||
        after[8] != ':' || !digits(after.substr(9, 2), minute) || after[11] != ':' ||
        !digits(after.substr(12, 2), second) || after[14] != ' ' ||
        (after[15] != '+' && after[15] != '-') || !digits(after.substr(16, 4), zone))
        return std::nullopt;
    const auto found = std::find_if(MONTHS.begin(), MONTHS.end(),
                                    [&](const char* name) { return same_word(month, name); });
    // Second 60 is let through for a leap second and counts as the first second of the next
    // minute.
    if (found == MONTHS.end() || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    const auto month_number = static_cast<unsigned>(found - MONTHS.begin() + 1);
    // The zone is hhmm, not a plain number: +0130 gives 1 * 3600 + 30 * 60 = 5400 seconds. It is
    // subtracted below, since local time east of UTC is ahead of it.
    const long long offset = (zone / 100 * 3600 + zone % 100 * 60) * (after[15] == '-' ? -1 : 1);
    const long long days = days_from_civil(year, month_number, static_cast<unsigned>(day));
    return static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second - offset);
}

std::string imap_search_date(double seconds) {
    const QDate date =
        QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds), QTimeZone::utc()).date();
    // The C locale keeps the month names English, as IMAP requires, whatever language the program
    // runs in.
    return QLocale::c().toString(date, QStringLiteral("d-MMM-yyyy")).toStdString();
}

std::optional<std::string> imap_quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A line break would end the command in the middle of the string, so such text is refused,
        // not altered.
        if (byte == 0 || byte == '\r' || byte == '\n' || byte >= 0x80)
            return std::nullopt;
        // Mirrors what Tokenizer::quoted undoes: a"b is sent as "a\"b".
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

std::string imap_uid_set(const std::vector<std::uint32_t>& ascending) {
    std::string out;
    for (std::size_t i = 0; i < ascending.size();) {
        std::size_t j = i;
        // Extends j over a run of consecutive UIDs. For 3, 4, 5, 9 the first run ends at 5 and
        // gives "3:5", then 9 stands alone: "3:5,9". Empty input gives an empty string.
        while (j + 1 < ascending.size() && ascending[j + 1] == ascending[j] + 1)
            ++j;
        if (!out.empty())
            out += ',';
        out += std::to_string(ascending[i]);
        if (j > i)
            out += ':' + std::to_string(ascending[j]);
        i = j + 1;
    }
    return out;
}

}  // namespace tellvane
