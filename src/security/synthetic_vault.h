#pragma once

#include "security/vault.h"

namespace tellvane {

// A vault whose store is a map in memory: the same rules and messages as the real one, but
// nothing outlives the object. The self-check uses it so it never touches the user's store;
// made with `available` false it behaves like a system without a credential store.
class SyntheticVault : public Vault {
  public:
    explicit SyntheticVault(bool available = true);
};

}  // namespace tellvane
