#pragma once

#include "inbox/mailbox_reading.h"
#include "providers/provider.h"

#include <QString>

#include <array>
#include <stop_token>

namespace tellvane {

class CredentialStore;
class Store;
class WebApiClient;

// A mailbox read through its provider's web API with the reading's own grant (Gmail,
// Microsoft): a fresh token, then each of its two folders from its own position on, until the
// per-scan limit. How a folder is read is the provider's own.
class GrantedReader : public MailboxReader {
  public:
    InboxScan read(const Account& account, double now, Progress* progress = nullptr) final;

  protected:
    // `service` is the API as the reading's sentences name it, `provider` the one whose consent
    // a refused grant names.
    struct Api {
        QString service;
        QString provider;
        std::array<const char*, 2> folders;
    };

    GrantedReader(Api api, const Store& store, CredentialStore& vault, Classify classify,
                  std::stop_token stop, InboxLimits limits, ProviderEndpoints endpoints);

    virtual void read_folder(WebApiClient& client, const Account& account, const QString& folder,
                             double window, const InboxSettings& settings, InboxScan& scan,
                             Progress* progress) = 0;

    const Store& store_;
    CredentialStore& vault_;
    Classify classify_;
    std::stop_token stop_;
    InboxLimits limits_;
    ProviderEndpoints endpoints_;

  private:
    Api api_;
};

}  // namespace tellvane
