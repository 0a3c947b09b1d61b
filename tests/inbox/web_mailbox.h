#pragma once

// What the tests of the web mailboxes share: a campaign really sent through the HTTPS peer
// playing the provider, and the received messages that come back about it, written here.

#include "../providers/https_peer.h"

#include "consent/gmail_consent.h"
#include "inbox/mailbox_reading.h"
#include "providers/provider.h"
#include "security/synthetic_vault.h"
#include "sending/dispatch.h"
#include "sending/worker.h"
#include "storage/store.h"
#include "testsupport/campaigns.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tellvane::testing {

// Sends a campaign from `account` to `recipients` with the real worker and transport, which
// `endpoints` point at the peer; each message goes a minute after the last, starting
// `hours_ago`. Returns the campaign's id.
inline qint64 send_web_campaign(const Store& store, CredentialStore& vault, const Account& account,
                                const ProviderEndpoints& endpoints, const QStringList& recipients,
                                double hours_ago = 2) {
    std::vector<Record> records;
    for (const QString& email : recipients)
        records.push_back(record(email, "Zaproszenie"));
    const qint64 cid = store.create_campaign("Wiosna", account.to_json(), open_schedule(), records);
    record_campaign_consent(store, cid);  // a Gmail campaign's declaration; nothing otherwise
    store.state(cid, "running");
    const ProviderFactory factory = [endpoints](const Json& descriptor, CredentialStore& v) {
        return provider(descriptor, v, endpoints);
    };
    double clock = system_clock_seconds() - hours_ago * 3600;
    Worker worker(
        store, vault,
        [&](const Json& descriptor, CredentialStore& v, const Record& record) {
            return send_record(descriptor, v, record, factory, content_reader(store));
        },
        [&] { return clock += 60; });
    for (qsizetype i = 0; i <= recipients.size(); ++i)
        worker.step();
    return cid;
}

// What every reading test of a web mailbox holds: the peer playing the provider with `script`,
// the account of `kind` of the sender jan@firma.pl, and a store; its campaigns go out through
// the peer.
class WebMailboxTest : public ::testing::Test {
  protected:
    WebMailboxTest(const Json& script, const QString& kind) : peer(script) {
        account.kind = kind;
        account.email = "jan@firma.pl";
        account.vault_key = vault_key(kind, account.email);
    }

    qint64 send(const QStringList& recipients) {
        return send_web_campaign(store, vault, account, endpoints, recipients);
    }
    // Pages of two, so that every listing takes more than one.
    static InboxLimits pages_of_two() {
        InboxLimits limits;
        limits.batch_messages = 2;
        return limits;
    }

    HttpsPeer peer;
    Account account;
    ProviderEndpoints endpoints;
    SyntheticVault vault;
    QTemporaryDir dir;
    Store store{dir.filePath("campaigns.sqlite3")};
};

// "2027-01-02T10:00:00Z", `minutes_ago` before now (whole seconds).
inline QString minutes_ago(double minutes) {
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(system_clock_seconds() - minutes * 60),
                                         Qt::UTC)
        .toString(Qt::ISODate);
}

inline QString reply_mime(const QString& rfc_message_id, const QString& from,
                          const QString& extra = {}) {
    return "From: " + from +
           "\r\nTo: jan@firma.pl\r\nSubject: Re: Zaproszenie\r\nMessage-ID: <odp." + from +
           ">\r\nIn-Reply-To: " + rfc_message_id + "\r\n" + extra + "\r\nDziękuję, będę.\r\n";
}

// Mail of no interest: no report, no answer to anything.
inline QString newsletter_mime(int serial) {
    return QStringLiteral(
               "From: Sklep <oferty@sklep.test>\r\nTo: jan@firma.pl\r\nSubject: "
               "Nowości tygodnia %1\r\nMessage-ID: <n%1@sklep.test>\r\n\r\nPromocja.\r\n")
        .arg(serial);
}

// The requests the peer got for `path_prefix`, in order.
inline std::vector<PeerRequest> requests_to(const HttpsPeer& peer, const QString& path_prefix) {
    std::vector<PeerRequest> found;
    for (PeerRequest& request : peer.requests())
        if (request.path.startsWith(path_prefix))
            found.push_back(std::move(request));
    return found;
}

}  // namespace tellvane::testing
