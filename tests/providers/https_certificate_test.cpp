// A certificate the HTTPS transports refuse is named as the SMTP server's is: for whom, by
// whom, and what stands between this computer and the provider. Nothing is sent, so the
// message is not left uncertain.

#include "providers/gmail_provider.h"
#include "providers/microsoft_oauth.h"
#include "providers/microsoft_provider.h"
#include "providers/sendgrid_provider.h"

#include "core/errors.h"
#include "https_peer.h"
#include "providers/credentials.h"
#include "security/synthetic_vault.h"
#include "short_message.h"
#include "testsupport/qt_print.h"

#include <gtest/gtest.h>

#include <functional>

namespace tellvane {
namespace {

using testing::HttpsPeer;
using testing::short_message;
using Identity = HttpsPeer::Identity;

// Each row pairs a certificate identity with the provider that meets it and the complete sentence
// the user should read. The peer gets an empty list of routes, because a refused handshake ends
// the exchange before a request could ask for one.
TEST(HttpsCertificates, ARefusedCertificateIsNamedAndNothingIsSent) {
    // Both test authorities are made by the same script, so the stranger's certificate names the
    // same issuer as the trusted one's and a single string serves all three sentences.
    const QString issuer = "„Tellvane Test CA”";
    const struct {
        const char* what;
        Identity identity;
        // The vault is passed in changeable form because each row stores its own credentials
        // before it builds the provider.
        std::function<void(const HttpsPeer&, SyntheticVault&)> send;
        QString message;
    } cases[] = {
        {"Gmail's token endpoint, an untrusted authority", Identity::untrusted,
         [](const HttpsPeer& peer, SyntheticVault& vault) {
             // The key must equal the account's "vault_key" below, which is how the provider finds
             // this record.
             vault.put("gmail:jan@gmail.com", gmail_credentials("rt", "cid", "sec"));
             GmailProvider(Account::from_json({{"kind", "gmail"},
                                               {"email", "jan@gmail.com"},
                                               {"vault_key", "gmail:jan@gmail.com"}}),
                           vault, peer.url("/token"), peer.url())
                 .send(short_message());
         },
         "Nie udało się nawiązać bezpiecznego połączenia z serwerem Google: ten komputer nie ufa "
         "przedstawionemu certyfikatowi, wystawionemu dla „localhost” i „127.0.0.1” przez " +
             issuer +
             ". Tak bywa, gdy program antywirusowy, zapora albo sieć (np. w hotelu) przechwytuje "
             "połączenia szyfrowane: połącz się przez inną sieć albo poproś administratora o "
             "pomoc."},
        {"Microsoft's token endpoint, another host's certificate", Identity::other_host,
         [](const HttpsPeer& peer, SyntheticVault& vault) {
             // The provider is given only the API address, so the token endpoint is reached
             // through the authority kept in this record; it has to point at the peer as well.
             vault.put("microsoft:jan@firma.pl",
                       microsoft_credentials("rt", "cid", SCOPES, peer.url("/common/")));
             MicrosoftProvider(Account::from_json({{"kind", "microsoft"},
                                                   {"email", "jan@firma.pl"},
                                                   {"vault_key", "microsoft:jan@firma.pl"}}),
                               vault, peer.url())
                 .send(short_message());
         },
         "Nie udało się nawiązać bezpiecznego połączenia z serwerem Microsoft: przedstawiony "
         "certyfikat jest wystawiony dla „api.other.test” (przez " +
             issuer +
             "), a nie dla „127.0.0.1”. Tak bywa w sieci, która każe się najpierw zalogować w "
             "przeglądarce (np. w hotelu), albo gdy coś w sieci przechwytuje połączenia: zaloguj "
             "się do sieci albo połącz się przez inną."},
        {"SendGrid, a certificate out of date", Identity::expired,
         [](const HttpsPeer& peer, SyntheticVault& vault) {
             // SendGrid works with an API key and has no token exchange, so here the sending
             // request itself meets the certificate.
             vault.put("sendgrid:jan@firma.pl", sendgrid_credentials("SG.key"));
             SendGridProvider(Account::from_json({{"kind", "sendgrid"},
                                                  {"email", "jan@firma.pl"},
                                                  {"vault_key", "sendgrid:jan@firma.pl"}}),
                              vault, peer.url())
                 .send(short_message());
         },
         "Nie udało się nawiązać bezpiecznego połączenia z serwerem SendGrid: przedstawiony "
         "certyfikat, wystawiony dla „127.0.0.1” przez " +
             issuer +
             ", wygasł albo jeszcze nie obowiązuje. Sprawdź datę i godzinę tego komputera."},
    };
    // The identity is fixed when a peer starts, so each row needs a peer of its own, and a new
    // vault keeps the rows' credentials apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HttpsPeer peer(Json{{"routes", Json::array()}}, c.identity);
        SyntheticVault vault;
        try {
            c.send(peer, vault);
            // Reached only when send returns normally. It records the failure without throwing, so
            // the remaining rows still run.
            ADD_FAILURE() << "sent";
        } catch (const SendError& e) {
            EXPECT_EQ(e.kind, "auth");
            EXPECT_EQ(e.message, c.message);
        }
        // A peer that received nothing may have no log at all; requests() reads that as an empty
        // list.
        EXPECT_TRUE(peer.requests().empty());
    }
}

}  // namespace
}  // namespace tellvane
