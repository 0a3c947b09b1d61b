/*
 * Runs the part of a scan common to the web API mailboxes: it gets the sending window, then a
 * token, then has read_folder() go through the two folders in turn with one client. The scan
 * object is shared by both folders, so its read count bounds them together.
 */
#include "inbox/granted_reader.h"

#include "inbox/inbox_texts.h"
#include "inbox/reading_token.h"
#include "inbox/web_api.h"
#include "providers/cancellation.h"
#include "storage/store.h"

namespace tellvane {

GrantedReader::GrantedReader(Api api, const Store& store, CredentialStore& vault, Classify classify,
                             std::stop_token stop, InboxLimits limits, ProviderEndpoints endpoints)
    : store_(store),
      vault_(vault),
      classify_(std::move(classify)),
      stop_(std::move(stop)),
      limits_(limits),
      endpoints_(std::move(endpoints)),
      api_(std::move(api)) {}

InboxScan GrantedReader::read(const Account& account, double now, Progress* progress) {
    InboxScan scan;
    // Nothing sent from this mailbox in the window: nothing to come back.
    const auto window = store_.inbox_window(account.email, now);
    if (!window)
        return scan;
    CancellationScope scope(stop_);
    // Asked for after the window check, so an account with nothing to read needs no token.
    const QString token = reading_token(vault_, account, endpoints_, stop_);
    WebApiClient client({api_.service, token, INBOX_READING_CONSENT_REFUSED.arg(api_.provider), {}},
                        stop_);
    const InboxSettings settings = store_.inbox_settings();
    for (const char* folder : api_.folders) {
        // If the first folder used up the limit, the second is not opened and more_left says that
        // messages may remain.
        if (scan.read >= limits_.max_messages_per_scan) {
            scan.more_left = true;
            break;
        }
        read_folder(client, account, folder, *window, settings, scan, progress);
    }
    scan.round_trips = client.round_trips() + 1;  // the token's refresh
    return scan;
}

}  // namespace tellvane
