#pragma once

// What the benchmarks of the window stand on: a store, vault and worker of their own in a
// temporary folder, with HOME and LOCALAPPDATA pointing into it, scripted prompts and a light
// colour scheme. A benchmark fills the store first and then opens the window over it; the
// worker thread never starts.

#include "application.h"

#include "security/synthetic_vault.h"
#include "sending/worker.h"
#include "storage/store.h"
#include "ui/scripted_prompts.h"
#include "ui/theme/color_scheme.h"
#include "ui/window.h"

#include <QTemporaryDir>

#include <memory>

namespace tellvane::bench {

struct Workplace {
    QTemporaryDir dir;
    Store store{dir.filePath("campaigns.sqlite3")};
    SyntheticVault vault;
    Worker worker{store, vault};
    ScriptedPrompts prompts;
    FixedColorScheme scheme{SystemScheme::light};
    std::unique_ptr<Window> window;

    Workplace() {
        application();
        qputenv("HOME", dir.path().toUtf8());
        qputenv("LOCALAPPDATA", dir.filePath("AppData").toUtf8());
    }
    Workplace(const Workplace&) = delete;
    Workplace& operator=(const Workplace&) = delete;
    ~Workplace() {
        window.reset();
        worker.exit_event.set();
    }

    // The window over the store as it is now, not shown yet; its 500 ms timer runs.
    Window& open_window() {
        window = std::make_unique<Window>(store, vault, worker, dir.filePath("resources"), false,
                                          WindowSeams{&prompts, &scheme});
        return *window;
    }
};

}  // namespace tellvane::bench
