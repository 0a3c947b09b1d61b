#pragma once

#include "core/json.h"
#include "inbox/mailbox_reading.h"
#include "providers/provider.h"

#include <stop_token>

namespace tellvane {

class CredentialStore;
class Store;
class WebApiClient;

// Reads what SendGrid learnt about the mail it sent: its suppression lists of bounces, blocks,
// spam reports and unsubscribes, each from its last entry on, with the account's API key,
// read only. An entry is no message: it becomes a received report as it stands, matched by
// its address against what this mailbox sent (a SendGrid account's lists are shared by every
// sender on it, so an address this mailbox never mailed is nobody's business here).
class SendGridReader : public MailboxReader {
  public:
    SendGridReader(const Store& store, CredentialStore& vault, std::stop_token stop = {},
                   InboxLimits limits = {}, ProviderEndpoints endpoints = {});

    InboxScan read(const Account& account, double now, Progress* progress = nullptr) override;

  private:
    void read_list(WebApiClient& client, const Account& account, const QString& list, double window,
                   const InboxSettings& settings, InboxScan& scan, Progress* progress);
    std::vector<Json> entries(WebApiClient& client, const QString& list, double since);

    const Store& store_;
    CredentialStore& vault_;
    std::stop_token stop_;
    InboxLimits limits_;
    ProviderEndpoints endpoints_;
};

// SendGrid's names of the lists read, also the positions' folder names.
inline constexpr const char* SENDGRID_BOUNCES = "bounces";
inline constexpr const char* SENDGRID_BLOCKS = "blocks";
inline constexpr const char* SENDGRID_SPAM_REPORTS = "spam_reports";
inline constexpr const char* SENDGRID_UNSUBSCRIBES = "unsubscribes";
// Entries a page holds at most (fewer when the limits batch fewer).
inline constexpr int SENDGRID_PAGE_ENTRIES = 500;

// What the store keeps of one entry of `list`: a bounce is a hard bounce (a soft one when its
// status says it may pass), a block a soft bounce (the receiving server refused the message,
// not the address), a spam report a complaint, an unsubscribe an unsubscribe request; SendGrid's
// status and reason as the server's words. Nothing for an entry without a usable address.
std::optional<ReceivedReport> suppression_report(const QString& list, const Json& entry);

}  // namespace tellvane
