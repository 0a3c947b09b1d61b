/*
 * Checks what surrounds the transports. The factory refuses a descriptor it can't serve before it
 * uses the vault, an account comes back from JSON as the same text, and the vault's failures
 * arrive as RuntimeError or ValidationError with the vault's own sentence. The steps of the
 * credentials test build on one another: it reads back what an earlier put left.
 */
#include "providers/provider.h"

#include "core/errors.h"
#include "providers/account.h"
#include "providers/credentials.h"
#include "security/synthetic_vault.h"

#include <gtest/gtest.h>

namespace tellvane {
namespace {

// Fails the test on any use: the factory must refuse before touching a credential.
class UntouchableVault : public CredentialStore {
  public:
    // ADD_FAILURE does not stop the test, so the comma first records the use and then still gives
    // the caller an answer.
    bool available() const override { return touch(), true; }
    void _check() const override { touch(); }
    void put(const std::string&, const Json&) override { touch(); }
    std::optional<Json> get(const std::string&) override { return touch(), std::nullopt; }
    void remove(const std::string&) override { touch(); }

  private:
    static void touch() { ADD_FAILURE() << "the vault was used"; }
};

TEST(Provider, DescriptorsNoTransportServesAskToConnect) {
    // The kind is missing, unknown, in the wrong case, or a number, and the last descriptor is not
    // even an object. They all have to end in the same request to connect an account.
    const Json cases[] = {
        Json::object(),
        {{"email", "jan@firma.pl"}, {"vault_key", "smtp:jan@firma.pl"}},
        {{"kind", "imap"}, {"email", "jan@firma.pl"}},
        {{"kind", "SMTP"}, {"email", "jan@firma.pl"}},
        {{"kind", 1}, {"email", "jan@firma.pl"}},
        Json::array(),
    };
    UntouchableVault vault;
    for (const auto& descriptor : cases) {
        SCOPED_TRACE(descriptor.dump());
        try {
            provider(descriptor, vault);
            ADD_FAILURE() << "a transport was made";
        } catch (const SendError& e) {
            EXPECT_EQ(e.kind, "auth");
            EXPECT_EQ(e.message, "Podłącz konto pocztowe.");
        }
    }
}

TEST(Account, DescriptorRoundTrip) {
    const Json smtp = {{"kind", "smtp"},
                       {"email", "jan@firma.pl"},
                       {"vault_key", "smtp:jan@firma.pl"},
                       {"name", "Jan Kowalski"},
                       {"host", "smtp.firma.pl"},
                       {"login", "jan"},
                       {"port", 587},
                       {"security", "STARTTLS"}};
    // The dumps are compared as text, so the port must come back as 587, not as "587" or 587.0.
    EXPECT_EQ(Account::from_json(smtp).to_json().dump(), smtp.dump());

    const Json gmail = {
        {"kind", "gmail"}, {"email", "jan@gmail.com"}, {"vault_key", "gmail:jan@gmail.com"}};
    // An account without name, host, login or port must not gain empty fields on the way back.
    EXPECT_EQ(Account::from_json(gmail).to_json().dump(), gmail.dump());

    EXPECT_TRUE(Account::from_json(Json::object()).empty());
    EXPECT_EQ(Account{}.to_json(), Json::object());

    Json unnamed = smtp;
    unnamed.erase("name");
    Json blank = smtp;
    blank["name"] = "";
    // A missing name and an empty one have to load as equal accounts.
    EXPECT_EQ(Account::from_json(unnamed), Account::from_json(blank));
    EXPECT_EQ(vault_key("smtp", "jan@firma.pl"), "smtp:jan@firma.pl");
}

// The vault's sentences reach the window as the program's own failure kinds, unchanged.
TEST(Credentials, VaultFailuresBecomeAppErrors) {
    SyntheticVault none(false);
    EXPECT_THROW(vault_check(none), RuntimeError);
    try {
        vault_get(none, "smtp:a@b.pl");
        ADD_FAILURE();
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.message, QString::fromUtf8(VAULT_UNAVAILABLE_MESSAGE));
    }

    SyntheticVault vault;
    vault_put(vault, "smtp:a@b.pl", smtp_credentials("hasło"));
    try {
        vault_put(vault, "smtp:a@b.pl", smtp_credentials(QString(2500, 'x')));
        ADD_FAILURE();
    } catch (const ValidationError& e) {
        EXPECT_EQ(e.message, QString::fromUtf8(VAULT_TOO_LARGE_MESSAGE));
    }
    // The refused put of 2500 characters must leave the earlier password in place.
    EXPECT_EQ(vault_get(vault, "smtp:a@b.pl"), (Json{{"password", "hasło"}}));
    vault_delete(vault, "smtp:a@b.pl");
    EXPECT_EQ(vault_get(vault, "smtp:a@b.pl"), std::nullopt);
}

}  // namespace
}  // namespace tellvane
