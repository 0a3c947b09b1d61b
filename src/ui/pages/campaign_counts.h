#pragma once

#include <QHash>
#include <QString>

#include <vector>

namespace tellvane {

struct Campaign;
class Store;

// A campaign's messages counted by what they mean to the user; every count covers all the
// messages, however many the monitor's table shows.
struct MessageCounts {
    int total = 0;
    int sent = 0;
    int earlier = 0;    // an identical message went out before
    int remaining = 0;  // still to be sent: waiting, waiting for a retry or being handed over
    int skipped = 0;    // data to correct, or excluded by the suppression list
    int failed = 0;
    int uncertain = 0;
    int inflight = 0;

    // An attempt whose result is not known yet blocks resuming, rescheduling and deleting.
    bool uncertain_work() const { return uncertain > 0 || inflight > 0; }
};

// From the number of messages of each status.
MessageCounts count_messages(const QHash<QString, int>& by_status);

// What came back to the mailbox about a campaign's messages.
struct InboxCounts {
    int hard_bounces = 0;
    int soft_bounces = 0;
    int unsubscribes = 0;
    int complaints = 0;
    int replies = 0;
    int auto_replies = 0;

    int bounces() const { return hard_bounces + soft_bounces; }
};

// From the number of events of each kind.
InboxCounts count_inbox(const QHash<QString, int>& by_kind);

// Above this share of the sent messages, hard bounces hurt the sender's standing with the
// receiving servers.
inline constexpr double HARD_BOUNCE_WARNING_SHARE = 0.05;

// `part` of `whole` as a percentage for people: "0 %", "1,2 %", "12 %".
QString share_text(int part, int whole);

// Each campaign's counts from one refresh to the next, counted again only when the store's
// revision of the campaign says that one of its messages changed: a refresh with nothing new
// costs one small query however large the campaigns are.
class CountsCache {
  public:
    // The counts of `campaign`, whose messages are at `revision` now. `recounted`, when given,
    // says whether they had to be read again.
    MessageCounts counts(const Store& store, const Campaign& campaign, qint64 revision,
                         bool* recounted = nullptr);
    // Forgets what no longer belongs to any of `campaigns`.
    void keep_only(const std::vector<Campaign>& campaigns);
    void clear() { entries_.clear(); }

  private:
    struct Entry {
        double created = 0;  // an id a deleted campaign had may come back for a new one
        qint64 revision = 0;
        MessageCounts counts;
    };
    QHash<qint64, Entry> entries_;
};

// The share of processed messages as a whole percentage; an exact half goes to the even
// neighbour, and a campaign without messages shows 0.
int progress_percent(const MessageCounts& counts);

// The summary of a finished campaign, one count a line; with `inbox`, what came back so far.
QString campaign_completion_text(const Campaign& campaign, const MessageCounts& counts, int total,
                                 const InboxCounts* inbox = nullptr);

// The campaign's state as the lists name it; a campaign that starts again by itself says when
// ("Wstrzymana do 13.06 10:15").
QString campaign_state_text(const Campaign& campaign);

// The account address stored with a campaign; empty when the descriptor has none.
QString campaign_address(const Campaign& campaign);

}  // namespace tellvane
