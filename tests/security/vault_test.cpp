#include "security/vault.h"
#include "security/security_error.h"
#include "security/synthetic_vault.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <thread>
#endif

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace tellvane {
namespace {

// Set by the CTest entry that runs this binary where no Secret Service can answer.
bool expect_no_store() {
    return std::getenv("TELLVANE_VAULT_NO_STORE") != nullptr;
}

void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
    ::_putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

// Keys unique to this run, so a leftover from an aborted run never answers for this one.
std::string unique_key(const std::string& name) {
    static const std::string run = std::to_string(std::random_device{}());
    return "test:" + run + ":" + name;
}

template <typename Call>
void expect_security_error(Call&& call, SecurityError::Kind kind, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "no failure, expected: " << message;
    } catch (const SecurityError& e) {
        EXPECT_EQ(e.kind, kind);
        EXPECT_EQ(std::string(e.what()), message);
    }
}

// The system's store, refused on Linux unless the private Secret Service of
// scripts/with-secret-service.sh is the one answering: the user's keyring is never a fixture.
std::unique_ptr<Vault> system_vault() {
#ifndef _WIN32
    if (std::getenv("TELLVANE_PRIVATE_SECRET_SERVICE") == nullptr) {
        ADD_FAILURE() << "Run this test through scripts/with-secret-service.sh (CTest does), so "
                         "that it cannot reach your own keyring.";
        return nullptr;
    }
#endif
    auto vault = std::make_unique<Vault>();
    if (!vault->available()) {
        ADD_FAILURE() << "No credential store answers.";
        return nullptr;
    }
    return vault;
}

// Removes every key it handed out, so the store is left as it was found.
class KeyedVault {
  public:
    std::string key(const std::string& name) {
        used_.push_back(unique_key(name));
        return used_.back();
    }
    void forget_all() {
        if (vault_)
            for (const auto& key : used_)
                vault_->remove(key);
    }

    std::unique_ptr<Vault> vault_;

  private:
    std::vector<std::string> used_;
};

// The same table runs on the system's store (Secret Service or Windows Credential Manager)
// and on the in-memory vault the self-check uses.
enum class Store { system, synthetic };

class VaultTable : public ::testing::TestWithParam<Store>, protected KeyedVault {
  protected:
    void SetUp() override {
        vault_ =
            GetParam() == Store::synthetic ? std::make_unique<SyntheticVault>() : system_vault();
        ASSERT_TRUE(vault_);
    }
    void TearDown() override { forget_all(); }
};

class SystemStore : public ::testing::Test, protected KeyedVault {
  protected:
    void SetUp() override {
        vault_ = system_vault();
        ASSERT_TRUE(vault_);
    }
    void TearDown() override { forget_all(); }
};

// {"password":""} is 15 bytes, so the password's bytes decide where 2500 falls.
Json record_of(std::size_t ascii, std::size_t polish_letters) {
    std::string password(ascii, 'x');
    for (std::size_t i = 0; i < polish_letters; ++i)
        password += "ł";
    return Json{{"password", password}};
}

TEST_P(VaultTable, SizeLimitCountsBytesAndKeepsTheEarlierRecord) {
    struct Case {
        const char* what;
        std::size_t ascii;
        std::size_t polish;
        bool stored;
    };
    const Case cases[] = {
        {"exactly 2500 bytes", 2485, 0, true},
        {"2501 bytes", 2486, 0, false},
        {"2500 bytes with a Polish letter", 2483, 1, true},
        {"2501 bytes in 2500 characters", 2484, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string k = key(c.what);
        const Json earlier = {{"password", "earlier"}};
        vault_->put(k, earlier);
        const Json record = record_of(c.ascii, c.polish);
        ASSERT_EQ(vault_blob(record).size(), c.stored ? 2500u : 2501u);
        if (c.stored) {
            vault_->put(k, record);
            EXPECT_EQ(vault_->get(k), record);
        } else {
            expect_security_error([&] { vault_->put(k, record); }, SecurityError::Kind::validation,
                                  VAULT_TOO_LARGE_MESSAGE);
            EXPECT_EQ(vault_->get(k), earlier);
        }
    }
}

TEST_P(VaultTable, NeverStoredKeyIsNoneAndDeletes) {
    const std::string k = key("never");
    EXPECT_EQ(vault_->get(k), std::nullopt);
    EXPECT_NO_THROW(vault_->remove(k));
    EXPECT_NO_THROW(vault_->remove(k));
}

TEST_P(VaultTable, PutReplacesAndDeleteRemoves) {
    const std::string k = key("replace");
    vault_->put(k, {{"api_key", "first"}});
    vault_->put(k, {{"api_key", "second"}});
    EXPECT_EQ(vault_->get(k), (Json{{"api_key", "second"}}));
    vault_->remove(k);
    EXPECT_EQ(vault_->get(k), std::nullopt);
}

TEST_P(VaultTable, KeysAreSeparate) {
    const std::string a = key("smtp:a@example.com");
    const std::string b = key("smtp:b@example.com");
    vault_->put(a, {{"password", "a"}});
    vault_->put(b, {{"password", "b"}});
    vault_->remove(a);
    EXPECT_EQ(vault_->get(a), std::nullopt);
    EXPECT_EQ(vault_->get(b), (Json{{"password", "b"}}));
}

TEST_P(VaultTable, NonAsciiRoundTripsInOrder) {
    const std::string k = key("microsoft:zażółć@example.com");
    const Json record = {{"refresh_token", "gęślą jaźń 🙂"},
                         {"client_id", "ąę"},
                         {"scope", "offline_access Mail.Send"},
                         {"authority", "https://login.example/ünï"}};
    vault_->put(k, record);
    const auto back = vault_->get(k);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->dump(), record.dump());  // the member order survives as well
}

INSTANTIATE_TEST_SUITE_P(Stores, VaultTable, ::testing::Values(Store::system, Store::synthetic),
                         [](const auto& info) {
                             return info.param == Store::system ? "System" : "Synthetic";
                         });

// What other tools see in the store: the entry's name and the blob's exact bytes.
TEST_F(SystemStore, StoresUtf8JsonUnderTheProgramsName) {
    const std::string k = key("smtp:ł@example.com");
    vault_->put(k, {{"password", "zażółć \"x\""}});
    std::string blob;
    ASSERT_EQ(system_vault_backend()->read("Tellvane:" + k, blob), VaultBackend::Result::ok);
    EXPECT_EQ(blob, "{\"password\":\"zażółć \\\"x\\\"\"}");
}

// An entry of our name written by another program.
TEST_F(SystemStore, ForeignBlobIsUnreadable) {
    const std::string k = key("foreign");
    ASSERT_TRUE(system_vault_backend()->write("Tellvane:" + k, "not json \xff"));
    expect_security_error([&] { vault_->get(k); }, SecurityError::Kind::runtime,
                          VAULT_READ_MESSAGE);
}

// Without a credential store nothing may be kept anywhere else: every operation fails with
// the same sentence and the home folder stays empty.
TEST(NoStore, EveryOperationFailsAndNoFileIsWritten) {
    const fs::path home =
        fs::temp_directory_path() / ("tellvane-vault-" + unique_key("home").substr(5));
    fs::create_directories(home);
    set_env("HOME", home.string());
    set_env("LOCALAPPDATA", home.string());
    set_env("XDG_DATA_HOME", (home / "data").string());

    std::vector<std::pair<std::string, std::unique_ptr<Vault>>> vaults;
    vaults.emplace_back("synthetic", std::make_unique<SyntheticVault>(false));
    if (expect_no_store())
        vaults.emplace_back("system", std::make_unique<Vault>());

    const Json record = {{"password", "secret"}};
    const std::pair<const char*, std::function<void(Vault&)>> operations[] = {
        {"_check", [](Vault& v) { v._check(); }},
        {"put", [&](Vault& v) { v.put("smtp:a@example.com", record); }},
        {"get", [](Vault& v) { v.get("smtp:a@example.com"); }},
        {"delete", [](Vault& v) { v.remove("smtp:a@example.com"); }},
    };
    for (auto& [name, vault] : vaults) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(vault->available());
        for (const auto& [operation, call] : operations) {
            SCOPED_TRACE(operation);
            expect_security_error([&] { call(*vault); }, SecurityError::Kind::runtime,
                                  VAULT_UNAVAILABLE_MESSAGE);
        }
    }
    EXPECT_TRUE(fs::is_empty(home));
    fs::remove_all(home);
}

#ifndef _WIN32
// A session bus that takes connections and never says a word: how a machine without a running
// keyring, or with a bus that hangs, looks to the program. The program has to conclude "no
// store" while the bus still keeps it waiting, not after the bus's own time-out, or the window
// would wait with it.
class SilentBus {
  public:
    explicit SilentBus(const fs::path& socket_path) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0)
            ADD_FAILURE() << "cannot listen on " << socket_path;
        accepter_ = std::thread([this] {
            for (;;) {
                const int client = ::accept(listener_, nullptr, nullptr);
                if (client < 0)
                    return;
                std::lock_guard lock(mutex_);
                clients_.push_back(client);
            }
        });
    }
    ~SilentBus() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        accepter_.join();
        for (int client : clients_)
            ::close(client);  // the probe's connection ends; its thread can finish
    }
    // Connections that were accepted and that the client has not given up.
    int waiting_clients() {
        std::lock_guard lock(mutex_);
        int open = 0;
        for (int client : clients_) {
            pollfd state{client, POLLIN, 0};
            char byte;
            // Unread bytes are the client's greeting; only an end of stream means it left.
            const bool ended = ::poll(&state, 1, 0) > 0 && (state.revents & POLLHUP) != 0 &&
                               ::recv(client, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
            open += ended ? 0 : 1;
        }
        return open;
    }

  private:
    int listener_ = -1;
    std::thread accepter_;
    std::mutex mutex_;
    std::vector<int> clients_;
};

TEST(SilentStore, AStoreThatNeverAnswersCountsAsMissingWhileItStillKeepsSilent) {
    if (std::getenv("TELLVANE_VAULT_SILENT_BUS") == nullptr)
        GTEST_SKIP() << "run by the vault_test_silent_store entry, with no other bus in use";
    const fs::path folder =
        fs::temp_directory_path() / ("tellvane-bus-" + unique_key("silent").substr(5));
    fs::create_directories(folder);
    SilentBus bus(folder / "bus");
    set_env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder / "bus").string());

    Vault vault;
    EXPECT_FALSE(vault.available());
    expect_security_error([&] { vault._check(); }, SecurityError::Kind::runtime,
                          VAULT_UNAVAILABLE_MESSAGE);
    EXPECT_EQ(bus.waiting_clients(), 1);
    fs::remove_all(folder);
}
#endif

}  // namespace
}  // namespace tellvane
