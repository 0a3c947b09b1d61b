/*
 * Converts a mailbox descriptor between its struct and JSON forms, and builds the key under which
 * its secret is kept. Reading fills only what it can use and leaves defaults elsewhere, while
 * writing drops the SMTP settings of any other kind.
 */
#include "providers/account.h"

namespace tellvane {

namespace {

// Gives 0 for a missing, non-integer or out-of-range value: 587 is kept, but 70000, -1 and "587"
// all become 0. The range is tested on the wide type, before narrowing to int could change the
// value.
int whole_number(const Json& descriptor, const char* key) {
    auto it = descriptor.find(key);
    if (it == descriptor.end() || !it->is_number_integer())
        return 0;
    const auto value = it->get<long long>();
    return value >= 0 && value <= 65535 ? static_cast<int>(value) : 0;
}

}  // namespace

// Compares all members, so a descriptor with nothing but a port is not empty.
bool Account::empty() const {
    return *this == Account{};
}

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
    }
    return descriptor;
}

QString vault_key(const QString& kind, const QString& email) {
    return kind + ":" + email;
}

}  // namespace tellvane
