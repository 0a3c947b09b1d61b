#include "app/startup.h"

#include "app/come_forward.h"
#include "app/resource_location.h"
#include "app/runtime_check.h"
#include "core/errors.h"
#include "core/free_memory.h"
#include "inbox/classify.h"
#include "inbox/inbox_worker.h"
#include "security/legacy_tokens.h"
#include "security/private_files.h"
#include "security/security_error.h"
#include "security/single_instance.h"
#include "security/user_folders.h"
#include "security/vault.h"
#include "sending/worker.h"
#include "storage/store.h"
#include "ui/qt_prompts.h"
#include "ui/translation.h"
#include "ui/window.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QScopeGuard>

#include <cstring>
#include <memory>
#include <optional>

namespace tellvane {

void QtStartupPrompts::critical(const QString& title, const QString& text) {
    message_box(QMessageBox::Critical, nullptr, title, text)->exec();
}

void QtStartupPrompts::information(const QString& title, const QString& text) {
    message_box(QMessageBox::Information, nullptr, title, text)->exec();
}

namespace {

// A reading stops within a moment of being told; a server that holds it longer is left behind.
constexpr std::chrono::seconds INBOX_JOIN_LIMIT{5};

QString resources_folder() {
    return locate_resources().folder;
}

// Through UTF-16, not wchar_t: on Linux the wide conversion follows the C locale and throws
// for a home folder such as /home/łukasz when the user's locale is "C".
QString data_folder() {
    return QString::fromStdU16String(user_folders::data_folder().u16string());
}

std::filesystem::path native(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

// Everything from the open store to the stopped worker; any failure here is start-up's
// general failure, and the caller releases the lock whatever happens.
int run(const QString& data, StartupPrompts& prompts) {
    std::unique_ptr<Store> store;
    try {
        store = std::make_unique<Store>(QDir(data).filePath("campaigns.sqlite3"));
    } catch (const ValidationError& refusal) {
        // A file of a newer build: the user needs to know which, not the general failure.
        prompts.critical("Tellvane", refusal.message);
        return 1;
    }
    store->recover();
    auto vault = std::make_unique<Vault>();
    auto worker = std::make_unique<Worker>(*store, *vault);
    auto inbox = std::make_unique<InboxWorker>(*store, *vault, classify);
    // A delivery may outlast the final wait, and so may a reading; the process then ends around
    // the thread, so the threads and what they use are never destroyed beneath them.
    const auto stop_threads = qScopeGuard([&] {
        inbox->stop();
        worker->exit_event.set();
        const bool read_ended = inbox->join(INBOX_JOIN_LIMIT);
        const bool sent_ended = worker->join(WORKER_JOIN_LIMIT);
        if (!read_ended)
            static_cast<void>(inbox.release());
        if (!sent_ended)
            static_cast<void>(worker.release());
        if (!read_ended || !sent_ended) {
            static_cast<void>(vault.release());
            static_cast<void>(store.release());
        }
    });

    Window window(*store, *vault, *worker, resources_folder());
    window.inbox = inbox.get();
    new ComeForward(data, window);  // the window owns it
    window.show_on_screen();
    prompts.window_shown(window);
    inbox->start();
    const int code = QApplication::exec();
    worker->shutdown();
    return code;
}

}  // namespace

int start(int argc, char** argv, StartupPrompts& prompts) {
    map_large_blocks_apart();
    if (argc == 3 && std::strcmp(argv[1], "--runtime-check") == 0)
        return run_runtime_check(QString::fromLocal8Bit(argv[2]));

    QApplication app(argc, argv);
    QApplication::setApplicationName("Tellvane");
    QApplication::setOrganizationName("Tellvane");
    QApplication::setStyle("Fusion");
    // Before the first box: start-up may already have to say something.
    install_qt_translation();
    const QString icon = QDir(resources_folder()).filePath("assets/Tellvane.ico");
    if (QFileInfo(icon).isFile())
        QApplication::setWindowIcon(QIcon(icon));

    const QString data = data_folder();
    private_files::make_private_folder(native(data));

    // Before the lock, so a second copy that is about to be refused removes them too.
    try {
        purge_legacy_google_token_files();
    } catch (const SecurityError& error) {
        prompts.critical("Tellvane — bezpieczeństwo Google", QString::fromUtf8(error.what()));
        return 1;
    }

    std::optional<SingleInstance> lock;
    try {
        lock.emplace(native(QDir(data).filePath("application.lock")));
    } catch (const SecurityError& error) {
        // The running copy's window comes to the front instead; only a copy that does not
        // answer (still starting, or hung) leaves the user the sentence.
        if (!ask_running_copy_forward(data))
            prompts.information("Tellvane", QString::fromUtf8(error.what()));
        return 0;
    }

    int code = 1;
    try {
        code = run(data, prompts);
    } catch (...) {
        prompts.critical("Tellvane", STARTUP_FAILURE_MESSAGE);
        code = 1;
    }
    lock->close();
    return code;
}

}  // namespace tellvane
