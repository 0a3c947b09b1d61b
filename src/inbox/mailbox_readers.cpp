/*
 * Decides from an account's kind whether its mailbox is read and which reader does it. The two
 * functions are independent: the reader is built without asking reading_on(), so a caller that
 * must respect the setting asks first. Both test the same kinds, and a new kind needs a branch in
 * each.
 */
#include "inbox/mailbox_readers.h"

#include "inbox/gmail_reader.h"
#include "inbox/graph_reader.h"
#include "inbox/imap_reader.h"
#include "inbox/sendgrid_reader.h"

namespace tellvane {

bool reading_on(const InboxSettings& settings, const Account& account) {
    // Without an incoming host the answer is false even if the user turned reading on, since the
    // setting is not consulted then.
    if (account.kind == KIND_SMTP)
        return !account.imap_host.isEmpty() && settings.reads(account.email, true);
    if (account.kind == KIND_SENDGRID)
        return settings.reads(account.email, true);
    if (account.kind == KIND_GMAIL || account.kind == KIND_MICROSOFT)
        return settings.reads(account.email, false);
    return false;
}

std::unique_ptr<MailboxReader> mailbox_reader(const Account& account, const Store& store,
                                              CredentialStore& vault, Classify classify,
                                              std::stop_token stop,
                                              const ProviderEndpoints& endpoints) {
    if (account.kind == KIND_SMTP)
        return std::make_unique<ImapReader>(store, vault, std::move(classify), std::move(stop));
    if (account.kind == KIND_MICROSOFT)
        return std::make_unique<GraphReader>(store, vault, std::move(classify), std::move(stop),
                                             InboxLimits{}, endpoints);
    if (account.kind == KIND_GMAIL)
        return std::make_unique<GmailReader>(store, vault, std::move(classify), std::move(stop),
                                             InboxLimits{}, endpoints);
    // This reader takes no classifier, so `classify` goes unused here.
    if (account.kind == KIND_SENDGRID)
        return std::make_unique<SendGridReader>(store, vault, std::move(stop), InboxLimits{},
                                                endpoints);
    // Callers must check for null before reading.
    return nullptr;
}

}  // namespace tellvane
