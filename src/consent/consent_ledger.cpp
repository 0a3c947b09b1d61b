/*
 * Keeps the ledger as a text file with one JSON object per line. consent_entry builds a line,
 * append_ledger_line puts it on the disk, and ledger_has_entry reads the file back, using is_entry
 * to pick usable lines and matches to tie one to the campaign. The creation time passes through
 * the file as decimal text and is compared exactly, so its digits must read back as the same
 * double.
 */
#include "consent/consent_ledger.h"

#include "consent/gmail_consent.h"
#include "core/errors.h"
#include "core/json.h"
#include "security/platform_lock.h"
#include "security/private_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <charconv>
#include <cmath>

namespace tellvane {

namespace {

const QString LEDGER_WRITE_MESSAGE = QStringLiteral(
    "Nie udało się zapisać potwierdzenia zgody. Sprawdź dostęp do folderu danych i wolne "
    "miejsce na dysku.");

// Only lines with every member of the right type take part; anything else was damaged or
// written by something that is not us.
bool is_entry(const Json& line) {
    if (!line.is_object())
        return false;
    const auto has = [&](const char* key, auto test) {
        const auto it = line.find(key);
        return it != line.end() && test(*it);
    };
    // campaign_created may be any JSON number, so 1700000000 passes as well as 1700000000.0, but
    // campaign_id has to be an integer.
    return has("event", [](const Json& v) { return v.is_string(); }) &&
           has("timestamp_utc", [](const Json& v) { return v.is_string(); }) &&
           has("campaign_id", [](const Json& v) { return v.is_number_integer(); }) &&
           has("campaign_created", [](const Json& v) { return v.is_number(); }) &&
           has("declaration", [](const Json& v) { return v.is_string(); }) &&
           has("notice", [](const Json& v) { return v.is_string(); });
}

// Call only after is_entry: the lookups and get calls here need each member present and of the
// right type. A change to CONSENT_STATEMENT makes older lines stop matching, while the timestamp
// and notice play no part.
bool matches(const Json& entry, const CampaignIdentity& campaign) {
    return entry["event"] == CONSENT_EVENT && entry["campaign_id"].get<qint64>() == campaign.id &&
           entry["campaign_created"].get<double>() == campaign.created &&
           entry["declaration"] == to_std(CONSENT_STATEMENT);
}

}  // namespace

std::string shortest_decimal(double value) {
    char buffer[64];
    // Plain digits for the magnitudes a timestamp has; exponent form only where plain digits
    // would run long, as the usual float formatting does.
    const double magnitude = std::fabs(value);
    // 1e15 stays plain, 1e16 becomes "1e+16" and 0.00001 becomes "1e-05". Zero is named separately
    // because it lies below the lower bound.
    const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16);
    const auto result =
        plain ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
              : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    // Plain form leaves whole numbers without a point, so 1700000000 becomes "1700000000.0" and
    // 1700000000.25 stays as it is.
    if (plain && text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

QString utc_timestamp(double time) {
    // floor also goes down for times before 1970: -0.5 gives -1, where the cast alone would give
    // 0.
    const auto seconds = static_cast<qint64>(std::floor(time));
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString("yyyy-MM-ddTHH:mm:ss") + "Z";
}

std::string consent_entry(const CampaignIdentity& campaign, double time) {
    // Written by hand around the number: the JSON library would choose the float's digits
    // itself, and the ledger promises the shortest exact form.
    const auto text = [](const QString& value) { return dump_utf8(Json(to_std(value))); };
    // The keys and value types must stay in step with is_entry and matches, or new entries would
    // not be found again. Both numbers therefore go in without quotes.
    return "{\"event\":" + dump_utf8(Json(CONSENT_EVENT)) +
           ",\"timestamp_utc\":" + text(utc_timestamp(time)) +
           ",\"campaign_id\":" + std::to_string(campaign.id) +
           ",\"campaign_created\":" + shortest_decimal(campaign.created) +
           ",\"declaration\":" + text(CONSENT_STATEMENT) + ",\"notice\":" + text(CONSENT_NOTICE) +
           "}";
}

bool ledger_has_entry(const QString& path, const CampaignIdentity& campaign) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    while (!file.atEnd()) {
        // Trimming removes the line ending, so a blank line is skipped before it reaches the
        // parser.
        const QByteArray raw = file.readLine().trimmed();
        if (raw.isEmpty())
            continue;
        Json line;
        try {
            line = parse_json(raw.toStdString());
        } catch (const Json::exception&) {
            // A parse failure costs only this line; the search goes on with the next.
            continue;
        }
        if (is_entry(line) && matches(line, campaign))
            return true;
    }
    return false;
}

void append_ledger_line(const QString& path, const std::string& line) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw FileError(LEDGER_WRITE_MESSAGE);
    private_files::make_private_file(std::filesystem::path(path.toStdU16String()));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        throw FileError(LEDGER_WRITE_MESSAGE);
    // The line feed is joined on first so that a single write call carries the whole entry.
    const QByteArray bytes = QByteArray::fromStdString(line + "\n");
    // A short write, as on a full disk, counts as a failure too. The sync needs the open
    // descriptor, so it comes before close.
    if (file.write(bytes) != bytes.size() || !file.flush() ||
        !platform_lock::sync_descriptor(file.handle()))
        throw FileError(LEDGER_WRITE_MESSAGE);
    file.close();
}

}  // namespace tellvane
