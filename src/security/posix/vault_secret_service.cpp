#include "security/vault_backend.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace tellvane {

namespace {

// Without a session bus, or with a keyring that never starts, the first question to the
// Secret Service can hang for the bus's 25 s timeout or longer. The question is asked on its
// own thread as soon as the back-end exists; whoever needs the answer waits at most this long
// after that, and a service that has not answered by then counts as not answering.
constexpr std::chrono::seconds PROBE_LIMIT{3};

// True when a Secret Service answers on the session bus: opening a session makes a real call,
// so a missing bus or service fails here.
bool secret_service_answers() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (error != nullptr)
        g_error_free(error);
    if (service == nullptr)
        return false;
    g_object_unref(service);
    return true;
}

// The probe's answer, shared with its thread, which may outlive the back-end while the bus
// keeps it waiting.
struct Probe {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<bool> available;
};

// Items are found by their target name alone, the way the Windows store finds them; the
// label repeats it so that a keyring browser shows the same name as the Credential Manager.
const SecretSchema* schema() {
    static const SecretSchema value = [] {
        SecretSchema s{};
        s.name = "org.tellvane.Credential";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = "target";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &value;
}

// The attribute table libsecret's calls expect, owning nothing but itself.
class Attributes {
  public:
    explicit Attributes(const std::string& target)
        : table_(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(table_, const_cast<char*>("target"), const_cast<char*>(target.c_str()));
    }
    ~Attributes() { g_hash_table_unref(table_); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;

    GHashTable* get() const { return table_; }

  private:
    GHashTable* table_;
};

class SecretServiceBackend : public VaultBackend {
  public:
    SecretServiceBackend()
        : probe_(std::make_shared<Probe>()),
          deadline_(std::chrono::steady_clock::now() + PROBE_LIMIT) {
        try {
            std::thread([probe = probe_] {
                const bool answer = secret_service_answers();
                {
                    std::lock_guard lock(probe->mutex);
                    probe->available = answer;
                }
                probe->answered.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            // No thread to spare: ask here, as the program did before it had one.
            probe_->available = secret_service_answers();
        }
    }

    bool available() const override {
        std::unique_lock lock(probe_->mutex);
        probe_->answered.wait_until(lock, deadline_,
                                    [this] { return probe_->available.has_value(); });
        // A late answer still counts when it comes: the next question sees it.
        return probe_->available.value_or(false);
    }

    bool write(const std::string& target, const std::string& blob) override {
        GError* error = nullptr;
        const Attributes attributes(target);
        const gboolean stored =
            secret_password_storev_sync(schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                        target.c_str(), blob.c_str(), nullptr, &error);
        return consume(error) && stored;
    }

    Result read(const std::string& target, std::string& blob) override {
        GError* error = nullptr;
        const Attributes attributes(target);
        gchar* secret = secret_password_lookupv_sync(schema(), attributes.get(), nullptr, &error);
        if (!consume(error))
            return Result::failed;
        if (secret == nullptr)
            return Result::missing;
        blob.assign(secret);
        secret_password_free(secret);  // wipes the copy libsecret handed us
        return Result::ok;
    }

    Result erase(const std::string& target) override {
        GError* error = nullptr;
        const Attributes attributes(target);
        // False without an error means nothing matched, which is a successful delete.
        secret_password_clearv_sync(schema(), attributes.get(), nullptr, &error);
        return consume(error) ? Result::ok : Result::failed;
    }

  private:
    std::shared_ptr<Probe> probe_;
    const std::chrono::steady_clock::time_point deadline_;

    // True when there was no error; frees it otherwise.
    static bool consume(GError* error) {
        if (error == nullptr)
            return true;
        g_error_free(error);
        return false;
    }
};

}  // namespace

std::unique_ptr<VaultBackend> system_vault_backend() {
    return std::make_unique<SecretServiceBackend>();
}

}  // namespace tellvane
