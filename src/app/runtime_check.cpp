/*
 * Runs the program's main parts once on synthetic data and records the outcome as a JSON report.
 * The entry point sets up a QApplication if none exists, finds the resources and hands over to
 * `check`, which builds the real window on a throw-away store, checks the resource files and sends
 * rendered messages through a write, read and parse round trip. Failures travel as exceptions,
 * gaining a step name at each `during`, and end as the report's error text. The window is torn
 * down before a failure is passed on, because it refers to the store, vault and worker that are
 * locals of `check`.
 */
#include "app/runtime_check.h"

#include "app/check_trace.h"
#include "app/mime_reader.h"
#include "app/resource_location.h"
#include "app/synthetic_input.h"
#include "core/errors.h"
#include "core/json.h"
#include "message/mime.h"
#include "message/render.h"
#include "security/synthetic_vault.h"
#include "sending/worker.h"
#include "storage/store.h"
#include "ui/help_map.h"
#include "ui/pages/help_page.h"
#include "ui/scripted_prompts.h"
#include "ui/translation.h"
#include "ui/window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace tellvane {

namespace {

const QString SEND_REFUSAL = QStringLiteral("Runtime check cannot send mail");

std::string utf8(const QString& text) {
    return text.toStdString();
}

// The check needs a window system; a machine without a display still has to be able to
// prove its package, so it gets the offscreen one instead of an abort.
void choose_platform() {
#if defined(Q_OS_LINUX)
    // An empty variable counts as unset. A platform the user chose, or either display variable,
    // leaves the environment alone; with DISPLAY=":0" nothing changes. This has to run before
    // QApplication is constructed, since Qt picks its platform plug-in there.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
}

// Everything the window reads from the resources folder that a complete package must have;
// the window itself would quietly fall back without them.
void require_resources(const Window& window) {
    require(QFileInfo(QDir(window.resources).filePath("help_map.json")).isFile(),
            "the help map help_map.json is missing from " + utf8(window.resources));
    // The file can exist and still not parse, so the content the window loaded is checked apart
    // from the file's presence.
    require(window.help_manifest.contains("screens"),
            "help_map.json is not a readable help map with \"screens\"");
    // A key can fail in two ways: the map has no entry for it, or the entry points to a file that
    // is not there. Each gets its own message.
    for (const QString& key : HELP_KEYS) {
        const std::optional<QString> path = window.help().help_path(key);
        require(path.has_value(), "the help map gives no instruction for \"" + utf8(key) + "\"");
        require(QFileInfo(*path).isFile(), "the instruction " + utf8(*path) + " is missing");
    }
    const QString icon = QDir(window.resources).filePath("assets/Tellvane.ico");
    require(QFileInfo(icon).isFile(), "the window icon " + utf8(icon) + " is missing");
    // Reading it needs Qt's icon plug-in, which a package can lack even when the file is there.
    require(!QImage(icon).isNull(), "the window icon " + utf8(icon) + " cannot be read");
}

void require_contains(const QString& text, const QString& piece, bool wanted, const char* part) {
    if (wanted)
        require(text.contains(piece),
                std::string("the ") + part + " part lacks \"" + utf8(piece) + "\"");
    else
        require(!text.contains(piece),
                std::string("the ") + part + " part holds \"" + utf8(piece) + "\"");
}

// Takes one name through the whole path: row, rendered record, MIME bytes, a file on disk, and
// back through the independent parser. Each stage is required to succeed before the next uses its
// result, so the first message reported is the nearest to the cause.
void check_message(const QDir& folder, const QString& name) {
    const Record record = render(SYNTHETIC_TEMPLATE, synthetic_row(name), SYNTHETIC_ZONE);
    require(record.status == u"pending",
            "the message renders as \"" + utf8(record.status) + "\": " + utf8(record.reason));

    const QString path = folder.filePath(name + ".eml");
    {
        // The block closes the file before it is opened again for reading.
        QFile out(path);
        require(out.open(QIODevice::WriteOnly),
                "cannot write " + utf8(path) + ": " + utf8(out.errorString()));
        const QByteArray bytes =
            mime_message(SYNTHETIC_SENDER, record, SYNTHETIC_BUILD_TIME).to_bytes();
        // A short write counts as a failure, and flushing here brings out an error such as a full
        // disk while it can still be reported.
        require(out.write(bytes) == bytes.size() && out.flush(),
                "cannot write " + utf8(path) + ": " + utf8(out.errorString()));
    }
    QFile in(path);
    require(in.open(QIODevice::ReadOnly),
            "cannot read back " + utf8(path) + ": " + utf8(in.errorString()));
    const ReadMessage read = read_mime(in.readAll());

    require(read.content_type == u"multipart/alternative",
            "the message is " + utf8(read.content_type) + ", not multipart/alternative");
    // The count comes before the indexing below, which relies on two parts. Their order matters
    // too: multipart/alternative lists the plainest form first.
    require(read.parts.size() == 2,
            "the message has " + std::to_string(read.parts.size()) + " parts instead of two");
    require(
        read.parts[0].content_type == u"text/plain" && read.parts[1].content_type == u"text/html",
        "the parts are " + utf8(read.parts[0].content_type) + " and " +
            utf8(read.parts[1].content_type) + ", not text/plain and text/html");
    for (const ReadPart& part : read.parts)
        require(part.charset == u"utf-8", "the " + utf8(part.content_type) +
                                              " part declares the charset \"" + utf8(part.charset) +
                                              "\"");

    const QString plain = read.parts[0].text;
    // For Alice the last part of the link must read "utm_content=Alice", with the template's
    // `&amp;` turned into a bare "&". The pound sign and the Polish letters show that the charset
    // survived the round trip.
    for (const QString& piece :
         {"Hello " + name, QStringLiteral("£80"), SYNTHETIC_DIACRITICS, SYNTHETIC_DIGITS,
          "Rooms: " + SYNTHETIC_LINK_BASE + name, QStringLiteral("To opt out, reply STOP.")})
        require_contains(plain, piece, true, "plain-text");
    // Traces of the title, the style rule, an undecoded entity, a tag and an unfilled placeholder;
    // one of them in the plain text means the HTML was not fully converted.
    for (const char* piece : {"Metadata", "color:red", "&amp;", "<p>", "${"})
        require_contains(plain, QString::fromUtf8(piece), false, "plain-text");

    // Line ends and closing newlines may change in transport form, so they are evened out before
    // the exact comparison.
    QString html = read.parts[1].text;
    html.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    while (html.endsWith(u'\n'))
        html.chop(1);
    require(html == record.html_text(), "the HTML part differs from the rendered message");
}

void check_messages(const QDir& folder) {
    for (const QString& name : SYNTHETIC_NAMES)
        during("checking the synthetic message for " + utf8(name),
               [&] { check_message(folder, name); });
}

// Closing runs the window's own close handling on the synthetic store; the window is gone and
// the worker told to stop before the store they refer to goes away.
void tear_down(QPointer<Window>& window, Worker& worker) {
    // An exception is held back so that the remaining steps still run; the first one is rethrown
    // at the end, and a later one is dropped.
    std::exception_ptr failure;
    try {
        if (window) {
            window->close();
            window->deleteLater();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        worker.shutdown();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    QCoreApplication::processEvents();
    // processEvents does not deliver deferred deletions when no event loop is running, so the
    // deletion asked for above is carried out here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The QPointer is null once the window has been deleted, which makes this a no-op; a window
    // that is still there goes now.
    delete window.data();
    if (failure)
        std::rethrow_exception(failure);
}

// Steps from the throw-away folder to the torn-down window; returns the success keys.
Json check(const QString& resources) {
    // Locals are destroyed in reverse order, so the store declared below is gone before this
    // folder removes itself and the database in it.
    QTemporaryDir temp(QDir(QDir::tempPath()).filePath("tellvane-final-runtime-XXXXXX"));
    require(temp.isValid(), "cannot create a temporary folder: " + utf8(temp.errorString()));
    const QDir folder(temp.path());

    const Store store(folder.filePath("synthetic.db"));
    SyntheticVault vault;
    // The sender handed to the worker throws for whatever message it is given, so a delivery
    // attempted through it ends as a failure.
    Worker worker(store, vault, [](const Json&, CredentialStore&, const Record&) -> QString {
        throw SendError(QStringLiteral("failed"), SEND_REFUSAL);
    });
    // A box the window wanted to show would be recorded here, never wait for a user.
    ScriptedPrompts prompts;

    // If building throws, there is no window to tear down and the exception leaves `check`
    // directly.
    QPointer<Window> window = during("building the main window", [&] {
        return QPointer<Window>(
            new Window(store, vault, worker, resources, false, WindowSeams{&prompts, nullptr}));
    });
    std::exception_ptr failure;
    try {
        // Stopped before events are processed, so that a timeout cannot run the window's periodic
        // work in the middle of the check.
        window->timer->stop();
        QCoreApplication::processEvents();
        // Nothing here starts the worker, so a live thread would mean that building the window
        // did. The report's "worker_started" rests on this line.
        require(!worker.is_alive(), "the send worker thread is running");
        during("checking the resources", [&] { require_resources(*window); });
        during("rendering and re-reading the synthetic messages", [&] { check_messages(folder); });
    } catch (...) {
        failure = std::current_exception();
    }
    // Tear-down runs whether or not the checks passed. Its own failure is kept only if there was
    // none before, so it cannot hide the original cause.
    try {
        during("closing the main window", [&] { tear_down(window, worker); });
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);

    // Reached only when nothing failed, which is why "mime_verified" can be a constant: a message
    // that did not match would have thrown.
    Json success = Json::object();
    success["qt_version"] = qVersion();
    success["platform"] = utf8(QGuiApplication::platformName());
    success["synthetic_recipients"] = SYNTHETIC_NAMES.size();
    success["mime_verified"] = true;
    success["worker_started"] = false;
    success["real_credentials_accessed"] = false;
    return success;
}

// Replaces a report already at `path`. False covers a file that does not open, a short write and a
// failed flush.
bool write_report(const QString& path, const Json& report) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = QByteArray::fromStdString(report.dump(2, ' ', true) + "\n");
    return file.write(text) == text.size() && file.flush();
}

}  // namespace

int run_runtime_check(const QString& report_path) {
    // Starts from the failing values, so a report written after an early exception still has these
    // keys. "ok" turns true only after `check` has returned.
    Json report = Json::object();
    report["ok"] = false;
    report["frozen"] = false;
    report["sending_performed"] = false;

    // QApplication keeps a reference to the count; both outlive it here.
    int argc = 1;
    char name[] = "tellvane";
    char* argv[] = {name, nullptr};
    // Declared outside the try so that the application outlives the check and still exists while
    // the trace is built and the report written.
    std::unique_ptr<QApplication> own_app;
    try {
        during("the runtime check", [&] {
            // An application that already exists, as in a test, is used as it is, without the
            // style or translation set here.
            if (!QCoreApplication::instance()) {
                choose_platform();
                own_app = std::make_unique<QApplication>(argc, argv);
                QApplication::setApplicationName("Tellvane");
                QApplication::setOrganizationName("Tellvane");
                QApplication::setStyle("Fusion");
                install_qt_translation();
            }
            const ResourceLocation location = locate_resources();
            // Set before the checks run, so a failing report also tells whether it came from an
            // installed package.
            report["frozen"] = location.installed;
            const Json success = check(location.folder);
            report["ok"] = true;
            report.update(success);
        });
    } catch (...) {
        // With the icon missing, for example, the trace goes from "the runtime check" through
        // "checking the resources" to the failed requirement.
        report["error"] = utf8(check_trace(std::current_exception()));
    }

    // A report that cannot be written makes the exit code 1 even when the checks passed, since the
    // caller would have nothing to read.
    if (!write_report(report_path, report)) {
        std::fprintf(stderr, "tellvane: cannot write the runtime check report to %s\n",
                     report_path.toLocal8Bit().constData());
        return 1;
    }
    return report["ok"] == true ? 0 : 1;
}

}  // namespace tellvane
