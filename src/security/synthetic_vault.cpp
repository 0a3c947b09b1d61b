/*
 * Runs Vault's own checks, size limit and JSON conversion over a mutex-guarded map. Calls enter
 * through the base class, which hands finished blobs to the map.
 */
#include "security/synthetic_vault.h"

#include <map>
#include <mutex>

namespace tellvane {

namespace {

class MemoryBackend : public VaultBackend {
  public:
    explicit MemoryBackend(bool available) : available_(available) {}

    // Vault asks this before each operation, so with false its calls throw before reaching the
    // map.
    bool available() const override { return available_; }

    bool write(const std::string& target, const std::string& blob) override {
        std::lock_guard lock(mutex_);
        entries_[target] = blob;
        return true;
    }

    Result read(const std::string& target, std::string& blob) override {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(target);
        if (it == entries_.end())
            return Result::missing;
        // Copied under the lock, so a later write or erase cannot change what the caller holds.
        blob = it->second;
        return Result::ok;
    }

    Result erase(const std::string& target) override {
        std::lock_guard lock(mutex_);
        // Erasing an absent key does nothing, so ok is right either way.
        entries_.erase(target);
        return Result::ok;
    }

  private:
    const bool available_;
    std::mutex mutex_;  // the real stores are shared by threads too
    std::map<std::string, std::string> entries_;
};

}  // namespace

SyntheticVault::SyntheticVault(bool available)
    : Vault(std::make_unique<MemoryBackend>(available)) {}

}  // namespace tellvane
