#pragma once

#include "inbox/granted_reader.h"

namespace tellvane {

// Reads the inbox and the junk folder of a Microsoft mailbox through Graph, read only, with
// the reading's own grant (Mail.Read). Each folder is listed from its last received time on,
// oldest first, a page at a time with every message's header; only a message its header does
// not rule out is fetched whole (its MIME, `$value`). Each page is recorded with the new
// position in one transaction.
class GraphReader : public GrantedReader {
  public:
    GraphReader(const Store& store, CredentialStore& vault, Classify classify,
                std::stop_token stop = {}, InboxLimits limits = {},
                ProviderEndpoints endpoints = {});

  private:
    void read_folder(WebApiClient& client, const Account& account, const QString& folder,
                     double window, const InboxSettings& settings, InboxScan& scan,
                     Progress* progress) override;
    ReceivedReport report_of(WebApiClient& client, const Json& message, const QString& id,
                             double received);
    QString next_page(const Json& page) const;
};

// Graph's own names of the two folders read.
inline constexpr const char* GRAPH_INBOX = "inbox";
inline constexpr const char* GRAPH_JUNK = "junkemail";
// Messages a page lists at most (fewer when the limits batch fewer).
inline constexpr int GRAPH_PAGE_MESSAGES = 50;

}  // namespace tellvane
