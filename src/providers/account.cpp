/*
 * Converts the mailbox descriptor to and from JSON and proposes an incoming server for an SMTP
 * account. Reading takes whatever members are there, while writing depends on `kind` and
 * `imap_host`, so a round trip can drop members that do not belong to the kind.
 */
#include "providers/account.h"

namespace tellvane {

namespace {

// Zero stands for a missing port, one written as text or as 587.0, and one out of range.
int whole_number(const Json& descriptor, const char* key) {
    auto it = descriptor.find(key);
    if (it == descriptor.end() || !it->is_number_integer())
        return 0;
    // Read wide and checked before narrowing: 4294967883 cut straight to 32 bits would pass for
    // port 587.
    const auto value = it->get<long long>();
    return value >= 0 && value <= 65535 ? static_cast<int>(value) : 0;
}

}  // namespace

// One member that differs from its default, even a port alone, makes the account count as
// connected.
bool Account::empty() const {
    return *this == Account{};
}

// Neither `kind` nor the match between `vault_key` and the address is checked here.
Account Account::from_json(const Json& descriptor) {
    Account account;
    if (!descriptor.is_object())
        return account;
    account.kind = member_text(descriptor, "kind");
    account.email = member_text(descriptor, "email");
    account.vault_key = member_text(descriptor, "vault_key");
    account.name = member_text(descriptor, "name");
    account.host = member_text(descriptor, "host");
    account.login = member_text(descriptor, "login");
    account.port = whole_number(descriptor, "port");
    account.security = member_text(descriptor, "security");
    account.imap_host = member_text(descriptor, "imap_host");
    account.imap_port = whole_number(descriptor, "imap_port");
    account.imap_security = member_text(descriptor, "imap_security");
    account.imap_login = member_text(descriptor, "imap_login");
    account.imap_vault_key = member_text(descriptor, "imap_vault_key");
    return account;
}

Json Account::to_json() const {
    Json descriptor = Json::object();
    if (empty())
        return descriptor;
    descriptor["kind"] = to_std(kind);
    descriptor["email"] = to_std(email);
    descriptor["vault_key"] = to_std(vault_key);
    if (kind == KIND_SMTP) {
        descriptor["name"] = to_std(name);
        descriptor["host"] = to_std(host);
        descriptor["login"] = to_std(login);
        descriptor["port"] = port;
        descriptor["security"] = to_std(security);
        // Only once an incoming server is set, so the descriptors written before it existed
        // read back exactly as they were.
        if (!imap_host.isEmpty()) {
            // The five members go together: without a host, a port or login set for the incoming
            // server is not written.
            descriptor["imap_host"] = to_std(imap_host);
            descriptor["imap_port"] = imap_port;
            descriptor["imap_security"] = to_std(imap_security);
            descriptor["imap_login"] = to_std(imap_login);
            descriptor["imap_vault_key"] = to_std(imap_vault_key);
        }
    }
    return descriptor;
}

// The kind is part of the key, so "smtp" and "imap" passwords for one address lie side by side.
QString vault_key(const QString& kind, const QString& email) {
    return kind + ":" + email;
}

Account with_proposed_incoming_server(Account account) {
    const QString host = account.host.trimmed();
    // The 5 is the length of "smtp.", so "SMTP.firma.pl" becomes "imap.firma.pl". An empty host
    // stays empty, which still means that no incoming server is set.
    account.imap_host =
        host.startsWith(QLatin1String("smtp."), Qt::CaseInsensitive) ? "imap." + host.mid(5) : host;
    account.imap_port = IMAP_TLS_PORT;
    account.imap_security = SMTP_SSL_TLS;
    // Cleared so that a login or password key from an earlier incoming server does not outlive the
    // proposal.
    account.imap_login.clear();
    account.imap_vault_key.clear();
    return account;
}

}  // namespace tellvane
