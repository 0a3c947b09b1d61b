#pragma once

#include "inbox/mailbox_reading.h"
#include "providers/account.h"
#include "providers/provider.h"
#include "storage/inbox.h"

#include <memory>
#include <stop_token>

namespace tellvane {

class CredentialStore;
class Store;

// Whether the reading of `account` is on: as the user set it, else on for the kinds that need
// nothing more to be read (an SMTP account whose incoming server is set, SendGrid) and off for
// those that first need the user's consent (Gmail, Microsoft).
bool reading_on(const InboxSettings& settings, const Account& account);

// The reader for `account`'s kind; nothing for a kind no reader serves. `endpoints` are where
// the web mailboxes are reached.
std::unique_ptr<MailboxReader> mailbox_reader(const Account& account, const Store& store,
                                              CredentialStore& vault, Classify classify,
                                              std::stop_token stop,
                                              const ProviderEndpoints& endpoints = {});

}  // namespace tellvane
