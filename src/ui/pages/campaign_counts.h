#pragma once

#include <QHash>
#include <QString>

namespace tellvane {

struct Campaign;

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

// The share of processed messages as a whole percentage; an exact half goes to the even
// neighbour, and a campaign without messages shows 0.
int progress_percent(const MessageCounts& counts);

// The seven-line summary of a finished campaign.
QString campaign_completion_text(const Campaign& campaign, const MessageCounts& counts, int total);

// The account address stored with a campaign; empty when the descriptor has none.
QString campaign_address(const Campaign& campaign);

}  // namespace tellvane
