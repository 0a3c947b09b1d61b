/*
 * Turns the text of a send date into seconds since the epoch by walking it once, left to right,
 * with a cursor that refuses at the first character out of place. The parsed parts then take one
 * of two paths: a written offset is settled by plain arithmetic, while a local time goes through
 * the zone. Blank text gives 0 before either path, and each refusal throws the same message.
 */
#include "message/send_date.h"

#include "core/errors.h"
#include "core/zone.h"

#include <QDate>
#include <QTime>

namespace tellvane {

namespace {

[[noreturn]] void refuse() {
    throw ValidationError(QStringLiteral(
        "send_date: użyj YYYY-MM-DD lub daty ISO z godziną; godzina musi istnieć w tej strefie."));
}

// A hand-written reader for the few ISO 8601 forms we accept: Qt's own ISO parser takes more
// (and different) forms than we promise the user.
class Cursor {
  public:
    explicit Cursor(QStringView text) : text_(text) {}

    bool at_end() const { return pos_ >= text_.size(); }
    // Moves on only when the character matches, so a failed take can be followed by a try at
    // another character in the same place.
    bool take(QChar c) {
        if (at_end() || text_[pos_] != c)
            return false;
        ++pos_;
        return true;
    }
    QChar peek() const { return at_end() ? QChar() : text_[pos_]; }
    // Exactly `count` digits, leading zeros included: "2024-5-01" is refused because the month's
    // second place holds "-".
    int digits(int count) {
        int value = 0;
        for (int i = 0; i < count; ++i) {
            if (at_end() || !is_digit(text_[pos_]))
                refuse();
            value = value * 10 + (text_[pos_++].unicode() - u'0');
        }
        return value;
    }
    // The digits of a decimal fraction as a value below one.
    double fraction() {
        double value = 0;
        double scale = 0.1;
        const qsizetype start = pos_;
        while (!at_end() && is_digit(text_[pos_])) {
            value += (text_[pos_++].unicode() - u'0') * scale;
            scale /= 10;
        }
        if (pos_ == start)
            refuse();
        return value;
    }

  private:
    static bool is_digit(QChar c) { return c >= u'0' && c <= u'9'; }

    QStringView text_;
    qsizetype pos_ = 0;
};

// Without a written time the date stands for midnight; an empty offset means local time, which
// differs from an offset of zero.
struct Parsed {
    QDate date;
    QTime time{0, 0};
    double fraction = 0;
    std::optional<int> offset_seconds;
};

Parsed parse(QStringView text) {
    Cursor in(text);
    Parsed result;
    const int year = in.digits(4);
    if (!in.take(u'-'))
        refuse();
    const int month = in.digits(2);
    if (!in.take(u'-'))
        refuse();
    result.date = QDate(year, month, in.digits(2));
    if (!result.date.isValid())
        refuse();
    if (in.at_end())
        return result;
    if (!in.take(u'T') && !in.take(u' '))
        refuse();
    const int hour = in.digits(2);
    if (!in.take(u':'))
        refuse();
    const int minute = in.digits(2);
    int second = 0;
    if (in.take(u':')) {
        second = in.digits(2);
        if (in.take(u'.'))
            result.fraction = in.fraction();
    }
    if (!QTime::isValid(hour, minute, second))
        refuse();
    result.time = QTime(hour, minute, second);
    // Read before the take below moves past the sign.
    const QChar sign_char = in.peek();
    if (in.take(u'+') || in.take(u'-')) {
        const int sign = sign_char == u'-' ? -1 : 1;
        const int hours = in.digits(2);
        if (!in.take(u':'))
            refuse();
        const int minutes = in.digits(2);
        if (hours > 23 || minutes > 59)
            refuse();
        // The sign covers the minutes too: "-01:30" gives -5400.
        result.offset_seconds = sign * (hours * 3600 + minutes * 60);
    }
    if (!in.at_end())
        refuse();
    return result;
}

constexpr qint64 UNIX_EPOCH_JULIAN_DAY = 2440588;

}  // namespace

double send_date(const QString& value, const std::optional<QTimeZone>& zone) {
    QString text = value.trimmed();
    if (text.isEmpty())
        return 0;
    // "Z" becomes a numeric offset, so the parser knows one form only.
    text.replace(u'Z', QStringLiteral("+00:00"));
    const Parsed parsed = parse(text);
    if (parsed.offset_seconds) {
        const qint64 days = parsed.date.toJulianDay() - UNIX_EPOCH_JULIAN_DAY;
        // "1970-01-02T01:00+02:00" gives 86400 + 3600 - 7200 = 82800. The fraction is added
        // afterwards, as the time itself holds whole seconds.
        const qint64 seconds =
            days * 86400 + parsed.time.msecsSinceStartOfDay() / 1000 - *parsed.offset_seconds;
        return static_cast<double>(seconds) + parsed.fraction;
    }
    // The zone matters only here, once no offset was given; existence is checked before the
    // conversion, so a skipped hour is refused, not shifted.
    if (!zone || !local_time_exists(*zone, parsed.date, parsed.time))
        refuse();
    return local_to_epoch(*zone, parsed.date, parsed.time) + parsed.fraction;
}

double send_date(const QString& value, const QString& zone) {
    // A blank value needs no zone lookup and gives 0 whatever the zone.
    if (value.trimmed().isEmpty())
        return 0;
    return send_date(value, find_zone(zone));
}

}  // namespace tellvane
