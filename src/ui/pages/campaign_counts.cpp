/*
 * Turns the store's numbers, messages by status and events by kind, into the figures and Polish
 * texts shown to the user. CountsCache stands in front of the store and asks it for a campaign's
 * statuses only when the kept entry no longer matches, passing the answer through count_messages.
 * The functions for shares, progress and summaries work from figures handed to them and keep no
 * state; the two percentages round by different rules.
 */
#include "ui/pages/campaign_counts.h"

#include "core/json.h"
#include "inbox/finding.h"
#include "storage/campaign.h"
#include "storage/store.h"
#include "ui/pages/display_time.h"
#include "ui/status.h"

namespace tellvane {

MessageCounts CountsCache::counts(const Store& store, const Campaign& campaign, qint64 revision,
                                  bool* recounted) {
    auto found = entries_.find(campaign.id);
    // Both must match: a reused id could come with an equal revision, and then only the creation
    // time tells the campaigns apart. Any difference in revision, lower or higher, counts as a
    // change.
    const bool current = found != entries_.end() && found->created == campaign.created &&
                         found->revision == revision;
    if (recounted)
        *recounted = !current;
    if (current)
        return found->counts;
    // The revision must be taken before this query. A change in between is then stored under the
    // older number and counted again at the next refresh; the other way round, old counts would
    // pass as current.
    Entry entry{campaign.created, revision, count_messages(store.status_counts(campaign.id))};
    entries_.insert(campaign.id, entry);
    return entry.counts;
}

void CountsCache::keep_only(const std::vector<Campaign>& campaigns) {
    QHash<qint64, Entry> kept;
    for (const Campaign& campaign : campaigns) {
        // Campaigns not counted yet are skipped, so nothing is read from the store here.
        auto found = entries_.find(campaign.id);
        if (found != entries_.end())
            kept.insert(campaign.id, *found);
    }
    entries_ = std::move(kept);
}

MessageCounts count_messages(const QHash<QString, int>& by_status) {
    MessageCounts counts;
    // Sums every status, also one not named below. Such a status would raise the total without
    // showing in any part, and progress_percent would take it as processed.
    for (auto it = by_status.begin(); it != by_status.end(); ++it)
        counts.total += it.value();
    counts.sent = by_status.value("sent");
    counts.earlier = by_status.value("duplicate");
    counts.inflight = by_status.value("inflight");
    // Messages in flight are part of the remaining ones and also have their own field: 3 pending,
    // 1 retry and 2 in flight give 6 remaining, so the two fields must not be added together.
    counts.remaining = by_status.value("pending") + by_status.value("retry") + counts.inflight;
    counts.skipped = by_status.value("invalid") + by_status.value("excluded");
    counts.failed = by_status.value("failed");
    counts.uncertain = by_status.value("uncertain");
    return counts;
}

InboxCounts count_inbox(const QHash<QString, int>& by_kind) {
    InboxCounts counts;
    counts.hard_bounces = by_kind.value(FINDING_HARD_BOUNCE);
    counts.soft_bounces = by_kind.value(FINDING_SOFT_BOUNCE);
    counts.unsubscribes = by_kind.value(FINDING_UNSUBSCRIBE);
    counts.complaints = by_kind.value(FINDING_COMPLAINT);
    counts.replies = by_kind.value(FINDING_REPLY);
    counts.auto_replies = by_kind.value(FINDING_AUTO_REPLY);
    return counts;
}

QString share_text(int part, int whole) {
    const double percent = whole > 0 ? 100.0 * part / whole : 0.0;
    // One decimal below ten, where a tenth still tells something; whole numbers above.
    QString number = QString::number(percent, 'f', percent < 10 ? 1 : 0);
    // 1 of 20 gives "5.0" and becomes "5". 249 of 2500 is 9.96, still below ten, so it is rounded
    // to "10.0" and shown as "10".
    if (number.endsWith(QLatin1String(".0")))
        number.chop(2);
    // A Polish decimal comma, and a no-break space that keeps the sign on the number's line.
    return number.replace(u'.', u',') + QStringLiteral("\u00A0%");
}

int progress_percent(const MessageCounts& counts) {
    // Whole numbers throughout, so that 12.5 % is an exact half and not 12.4999….
    const long long numerator = 100LL * (counts.total - counts.remaining);
    const long long denominator = counts.total > 0 ? counts.total : 1;
    long long quotient = numerator / denominator;
    const long long twice_remainder = 2 * (numerator % denominator);
    // 1 of 8 processed is 12 remainder 4, an exact half beside an even 12, so it stays 12; 3 of 8
    // is 37 remainder 4 and becomes 38. 199 of 200 gives 100 with one message left, so judge
    // completion by the remaining count.
    if (twice_remainder > denominator || (twice_remainder == denominator && quotient % 2 != 0))
        ++quotient;
    return static_cast<int>(quotient);
}

QString campaign_completion_text(const Campaign& campaign, const MessageCounts& counts, int total,
                                 const InboxCounts* inbox) {
    const QString finished = campaign.completed_at
                                 ? local_time_text(*campaign.completed_at, "dd.MM.yyyy, HH:mm:ss")
                                 : QStringLiteral("brak zapisanej daty");
    // The first arg fills both places of %1, so the two numbers always agree; they come from
    // `total`, not from counts.total.
    QString text = QStringLiteral(
                       "Przetworzono: %1 / %1\nWysłane w tej kampanii: %2\nWysłane wcześniej: "
                       "%3\nPominięte: %4\nBłędy: %5\nNiepewne: %6\n")
                       .arg(total)
                       .arg(counts.sent)
                       .arg(counts.earlier)
                       .arg(counts.skipped)
                       .arg(counts.failed)
                       .arg(counts.uncertain);
    // Hard and soft bounces are shown as one figure, and automatic replies are left out.
    if (inbox)
        text += QStringLiteral("Odbicia: %1\nWypisania: %2\nSkargi: %3\nOdpowiedzi: %4\n")
                    .arg(inbox->bounces())
                    .arg(inbox->unsubscribes)
                    .arg(inbox->complaints)
                    .arg(inbox->replies);
    return text + QStringLiteral("Zakończono: ") + finished;
}

QString campaign_state_text(const Campaign& campaign) {
    const QString state = status_label(campaign.state);
    if (!campaign.resume_at)
        return state;
    return state + QStringLiteral(" do ") + local_time_text(*campaign.resume_at, "dd.MM HH:mm");
}

QString campaign_address(const Campaign& campaign) {
    return member_text(campaign.account, "email");
}

}  // namespace tellvane
