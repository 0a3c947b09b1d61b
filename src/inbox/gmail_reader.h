#pragma once

#include "inbox/mailbox_reading.h"
#include "providers/provider.h"

#include <stop_token>

namespace tellvane {

class CredentialStore;
class Store;
class WebApiClient;

// Reads the INBOX and SPAM labels of a Gmail mailbox through the Gmail API, read only, with the
// reading's own grant (gmail.readonly). Gmail lists newest first and names only identifiers,
// so each label is listed whole from its last received time on, each new message's header is
// asked for (with its size and received time), and the messages are then read oldest first:
// only one its header does not rule out is fetched whole (format=raw). Each batch is recorded
// with the new position in one transaction.
class GmailReader : public MailboxReader {
  public:
    GmailReader(const Store& store, CredentialStore& vault, Classify classify,
                std::stop_token stop = {}, InboxLimits limits = {},
                ProviderEndpoints endpoints = {});

    InboxScan read(const Account& account, double now, Progress* progress = nullptr) override;

  private:
    struct Listed;
    void read_label(WebApiClient& client, const Account& account, const QString& label,
                    double window, const InboxSettings& settings, InboxScan& scan,
                    Progress* progress);
    std::vector<QString> list(WebApiClient& client, const QString& label, double since);
    Listed describe(WebApiClient& client, const QString& id);
    ReceivedReport report_of(WebApiClient& client, const Listed& message);

    const Store& store_;
    CredentialStore& vault_;
    Classify classify_;
    std::stop_token stop_;
    InboxLimits limits_;
    ProviderEndpoints endpoints_;
};

inline constexpr const char* GMAIL_INBOX = "INBOX";
inline constexpr const char* GMAIL_SPAM = "SPAM";
// Identifiers a listing's page names at most (fewer when the limits batch fewer).
inline constexpr int GMAIL_PAGE_IDS = 500;

}  // namespace tellvane
