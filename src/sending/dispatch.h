#pragma once

#include "core/json.h"
#include "message/record.h"
#include "providers/provider.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace tellvane {

class CredentialStore;
class Store;

// Where a message's files come from: the file itself while the message is only prepared (a
// test), the store's content once the campaign exists. A file that cannot be read, or no longer
// matches what was prepared, fails the message as "failed": nothing has been sent yet.
ContentReader content_reader(const Store& store);
// The same without a store, for messages that have not been stored.
ContentReader file_content_reader();

// Makes the transport for a descriptor; `provider` in production, a fake in tests.
using ProviderFactory =
    std::function<std::unique_ptr<Provider>(const Json& account, CredentialStore& vault)>;

ProviderFactory default_provider_factory();

struct SessionResult {
    bool ok = true;
    QString provider_id;
    QString text = QStringLiteral("ok");
};

// One message's way to its transport. The transport is made at construction, so a descriptor
// that no transport serves is refused before any message is built.
class SenderSession {
  public:
    SenderSession(const Json& account, CredentialStore& vault, const Record& record,
                  const ProviderFactory& factory = default_provider_factory(),
                  ContentReader read = file_content_reader());

    // `in_reply_to` and `references` are part of the session's interface only: the message's
    // threading headers come from the record itself.
    SessionResult send(const QString& to_addr, const QString& subject, const QByteArray& body,
                       const QString& in_reply_to = {}, const QString& references = {});

  private:
    // Each kind keeps its own entry point so that a kind-specific step would have one obvious
    // home; today every one of them is the same transmission, the transport doing the rest.
    SessionResult _send_gmail(const QString& to_addr, const QString& subject,
                              const QByteArray& body);
    SessionResult _send_sendgrid(const QString& to_addr, const QString& subject,
                                 const QByteArray& body);
    SessionResult _send_smtp(const QString& to_addr, const QString& subject,
                             const QByteArray& body);
    SessionResult _transmit(const QString& to_addr, const QString& subject, const QByteArray& body);

    QString kind_;
    Json account_;
    Record record_;
    ContentReader read_;
    std::unique_ptr<Provider> transport_;
};

// One transmission of `record` through the descriptor's transport: builds the message, sets
// the sender's display name and returns the provider's identifier (empty when it gave none).
// Catches nothing: send errors and every other failure reach the caller unchanged.
QString send_record(const Json& account, CredentialStore& vault, const Record& record);
QString send_record(const Json& account, CredentialStore& vault, const Record& record,
                    const ProviderFactory& factory,
                    const ContentReader& read = file_content_reader());

}  // namespace tellvane
