#pragma once

#include "inbox/granted_reader.h"

namespace tellvane {

// Reads the INBOX and SPAM labels of a Gmail mailbox through the Gmail API, read only, with the
// reading's own grant (gmail.readonly). Gmail lists newest first and names only identifiers,
// so each label is listed whole from its last received time on, each new message's header is
// asked for (with its size and received time), and the messages are then read oldest first:
// only one its header does not rule out is fetched whole (format=raw). Each batch is recorded
// with the new position in one transaction.
class GmailReader : public GrantedReader {
  public:
    GmailReader(const Store& store, CredentialStore& vault, Classify classify,
                std::stop_token stop = {}, InboxLimits limits = {},
                ProviderEndpoints endpoints = {});

  private:
    struct Listed;
    void read_folder(WebApiClient& client, const Account& account, const QString& label,
                     double window, const InboxSettings& settings, InboxScan& scan,
                     Progress* progress) override;
    std::vector<QString> list(WebApiClient& client, const QString& label, double since);
    Listed describe(WebApiClient& client, const QString& id);
    ReceivedReport report_of(WebApiClient& client, const Listed& message);
};

inline constexpr const char* GMAIL_INBOX = "INBOX";
inline constexpr const char* GMAIL_SPAM = "SPAM";
// Identifiers a listing's page names at most (fewer when the limits batch fewer).
inline constexpr int GMAIL_PAGE_IDS = 500;

}  // namespace tellvane
