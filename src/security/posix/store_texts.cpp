/*
 * Supplies the user-facing sentences that vault.h declares, worded for the Secret Service; the
 * Windows folder defines the same names, so a build takes one set or the other.
 */
#include "security/vault.h"

namespace tellvane {

// Said when no Secret Service answers on the session bus: what is missing and how to get it.
extern const char* const VAULT_UNAVAILABLE_MESSAGE =
    "Usługa kluczy systemu (Secret Service) nie odpowiada, więc nie możemy bezpiecznie zapisać "
    "konta. Zainstaluj i uruchom usługę kluczy, np. gnome-keyring (sudo apt install "
    "gnome-keyring), zaloguj się ponownie i spróbuj jeszcze raz. Nie zapisujemy haseł w plikach.";
// Thrown by Vault::put as a validation error, before the store is touched: a 2500-byte blob
// passes, 2501 is refused.
extern const char* const VAULT_TOO_LARGE_MESSAGE =
    "Poświadczenie przekracza bezpieczny limit usługi kluczy systemu.";
extern const char* const VAULT_WRITE_MESSAGE =
    "Usługa kluczy systemu nie pozwoliła zapisać poświadczeń.";
// Vault::get throws this both when the lookup fails and when the stored text is not valid JSON.
extern const char* const VAULT_READ_MESSAGE =
    "Nie można odczytać poświadczeń z usługi kluczy systemu.";
extern const char* const VAULT_DELETE_MESSAGE =
    "Nie można usunąć poświadczeń z usługi kluczy systemu.";
extern const char* const CREDENTIAL_STORE_NOTICE =
    "Hasła i tokeny są przechowywane w usłudze kluczy systemu (Secret Service).";
extern const char* const CREDENTIAL_NOT_REMOVED_MESSAGE =
    "Nie udało się trwale usunąć poświadczenia konta z usługi kluczy systemu (Secret Service).";

}  // namespace tellvane
