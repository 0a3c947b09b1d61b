/*
 * Defines the same message names as the posix folder, worded for Windows, so Vault's code needs no
 * platform branches.
 */
#include "security/vault.h"

namespace tellvane {

extern const char* const VAULT_UNAVAILABLE_MESSAGE =
    "Bezpieczne zapisywanie kont jest dostępne w wersji Windows. Nie zapisujemy haseł w plikach.";
extern const char* const VAULT_TOO_LARGE_MESSAGE =
    "Poświadczenie przekracza bezpieczny limit magazynu Windows.";
extern const char* const VAULT_WRITE_MESSAGE = "Windows nie pozwolił zapisać poświadczeń.";
// Also used for an entry that was read but did not parse as JSON.
extern const char* const VAULT_READ_MESSAGE = "Nie można odczytać poświadczeń Windows.";
// An entry that was already absent does not lead here, because erase reports ok for it.
extern const char* const VAULT_DELETE_MESSAGE = "Nie można usunąć poświadczeń Windows.";
extern const char* const CREDENTIAL_STORE_NOTICE =
    "Hasła i tokeny są przechowywane w Menedżerze poświadczeń Windows.";
extern const char* const CREDENTIAL_NOT_REMOVED_MESSAGE =
    "Nie udało się trwale usunąć poświadczenia konta z Menedżera poświadczeń Windows.";

}  // namespace tellvane
