#pragma once

// A real window over a real store on a temporary file, with scripted prompts, for the wizard,
// the account dialog and the launch. The worker thread never starts; a test send goes either
// to a recording stand-in or, with `real_send`, through dispatch to a real server.

#include "core/json.h"
#include "security/synthetic_vault.h"
#include "sending/worker.h"
#include "storage/store.h"
#include "testsupport/temp_home.h"
#include "ui/pages/wizard_page.h"
#include "ui/scripted_prompts.h"
#include "ui/theme/color_scheme.h"
#include "ui/window.h"
#include "ui_app.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace tellvane::testing {

// Two good rows and one whose address the import refuses.
inline const char* CONTACTS_CSV =
    "email,subject,name\n"
    "ala@example.com,Zaproszenie,ala\n"
    "zly-adres,Zaproszenie,Bartek\n"
    "cezary@example.com,Oferta,Cezary\n";

inline const char* TEMPLATE_HTML = "<p>Dzień dobry, ${name}!</p>";

class WizardFixture : public ::testing::Test {
  protected:
    // Launches and resumes need the mailbox's credential in the vault.
    WizardFixture() {
        ui_app();
        for (const char* key : {"smtp:x", "gmail:ja@gmail.com"})
            vault.put(key, {{"password", "x"}});
    }

    ~WizardFixture() override {
        // A job still running would use the store and the vault after they are gone.
        if (window)
            finish_jobs();
        window.reset();
        if (worker)
            worker->exit_event.set();
    }

    // The timer is stopped so that each test decides when a tick happens.
    Window& make() {
        if (!worker) {
            SendFunction send;  // empty: dispatch, to the account's real transport
            if (!real_send) {
                send = [this](const Json& account, CredentialStore&, const Record& record) {
                    std::lock_guard guard(sent_mutex);
                    sent.push_back({account, record});
                    return QStringLiteral("<test@local>");
                };
            }
            worker = std::make_unique<Worker>(store, used_vault(), send);
        }
        window.reset();
        window = std::make_unique<Window>(store, used_vault(), *worker, home.file("resources"),
                                          false, WindowSeams{&prompts, &scheme});
        window->timer->stop();
        window->show();
        return *window;
    }

    WizardPage& wizard() const { return window->wizard(); }
    Vault& used_vault() { return without_credential_store ? no_store : vault; }

    QString write(const QString& name, const QByteArray& content) const {
        const QString path = home.file(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }

    // Through the drop zone's own "Wybierz CSV" button and the file dialog; a list large
    // enough to be read in a job is waited for.
    void import_csv(const QString& path) {
        prompts.files.push_back(path);
        button_in(wizard_page(), "Wybierz CSV")->click();
        finish_jobs();
    }
    // Lets the window's job timer take every result, including those of the jobs the
    // results start, until no job is left.
    void finish_jobs() {
        EXPECT_TRUE(wait_until([this] { return window->jobs.empty(); }, std::chrono::seconds(60)));
    }
    void choose_template(const QString& path) {
        prompts.files.push_back(path);
        wizard().template_button->click();
    }
    // The wizard with CONTACTS_CSV and TEMPLATE_HTML loaded.
    void load_contacts_and_template() {
        import_csv(write("kontakty.csv", CONTACTS_CSV));
        choose_template(write("szablon.html", TEMPLATE_HTML));
    }

    QWidget* wizard_page() const { return window->pages.value("wizard"); }

    // The button with this caption under `root`; fails the test when there is none.
    static QPushButton* button_in(QWidget* root, const QString& caption) {
        for (QPushButton* b : root->findChildren<QPushButton*>()) {
            if (b->text() == caption)
                return b;
        }
        ADD_FAILURE() << "no button " << caption.toStdString();
        static QPushButton none;
        return &none;
    }

    static QStringList table_lines(QTableWidget* table) {
        QStringList lines;
        for (int r = 0; r < table->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < table->columnCount(); ++c)
                if (!table->isColumnHidden(c))
                    cells << (table->item(r, c) ? table->item(r, c)->text() : QString());
            lines << cells.join(" | ");
        }
        return lines;
    }

    bool jobs_ended() const {
        return std::all_of(window->jobs.begin(), window->jobs.end(),
                           [](const Job& job) { return job.ended(); });
    }
    // Waits for every job and lets the window hand their results to the callbacks.
    void tick_after_jobs() {
        ASSERT_TRUE(wait_until([this] { return jobs_ended(); }, std::chrono::seconds(30)));
        window->tick();
    }

    QStringList shown() const { return prompts.lines(); }

    struct Sent {
        Json account;
        Record record;
    };

    TempHome home;
    Store store{home.file("data/campaigns.sqlite3")};
    SyntheticVault vault;
    // A system without a usable credential store, for make() when set.
    SyntheticVault no_store{false};
    bool without_credential_store = false;
    bool real_send = false;
    std::mutex sent_mutex;
    std::vector<Sent> sent;
    std::unique_ptr<Worker> worker;
    ScriptedPrompts prompts;
    FixedColorScheme scheme{SystemScheme::light};
    std::unique_ptr<Window> window;
};

}  // namespace tellvane::testing
