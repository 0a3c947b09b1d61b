#pragma once

#include <QString>

#include <string>

namespace tellvane {

// The identity a declaration is bound to. The creation time is part of it so that an id the
// store hands out again after a deletion does not inherit the old campaign's declaration.
struct CampaignIdentity {
    qint64 id = 0;
    double created = 0;
};

// The shortest decimal text that reads back as exactly `value`, with ".0" on integral values,
// so the ledger holds the creation time bit for bit.
std::string shortest_decimal(double value);

// `time` in UTC as "YYYY-MM-DDTHH:MM:SSZ", the fraction of the second dropped.
QString utc_timestamp(double time);

// One ledger line without its line feed: compact JSON, non-ASCII characters as they are.
std::string consent_entry(const CampaignIdentity& campaign, double time);

// Whether the ledger at `path` holds a declaration for `campaign` made with the current
// statement. A missing or unreadable file holds none; damaged lines are skipped.
bool ledger_has_entry(const QString& path, const CampaignIdentity& campaign);

// Appends `line` and a line feed in one write and forces it to the disk before returning, so
// a reader never sees half an entry followed by more data. Creates the folder when missing.
// Throws FileError.
void append_ledger_line(const QString& path, const std::string& line);

}  // namespace tellvane
