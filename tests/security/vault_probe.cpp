// A credential kept the way the program keeps one, for the installer test to check that
// uninstalling leaves the user's credentials alone, or removes them when asked to:
//
//     vault_probe put KEY TEXT    stores {"probe": TEXT} under KEY
//     vault_probe get KEY         prints TEXT; exit code 1 when there is no such record

#include "security/vault.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3 || (std::strcmp(argv[1], "put") == 0 && argc < 4)) {
        std::fprintf(stderr, "usage: vault_probe put KEY TEXT | get KEY\n");
        return 2;
    }
    try {
        tellvane::Vault vault;
        if (std::strcmp(argv[1], "put") == 0) {
            vault.put(argv[2], {{"probe", argv[3]}});
            return 0;
        }
        const auto record = vault.get(argv[2]);
        if (!record)
            return 1;
        std::printf("%s\n", record->value("probe", "").c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vault_probe: %s\n", e.what());
        return 3;
    }
}
