/*
 * Drives the settings page inside a real main window and checks what it shows, stores and asks.
 * Tests put data in the store and a scheme in the fake system, call make() to build the window,
 * and then click buttons found by caption or change widgets directly. Answers to dialogs are
 * queued in prompts before the click that needs them, and what was shown is read back from there
 * as lines of text. Imports run as background jobs, so their results are read only after
 * finish_jobs().
 */
#include "ui/pages/settings_page.h"

#include "providers/google_oauth.h"
#include "ui/pages/inbox_settings.h"

#include "job_gate.h"
#include "pages_fixture.h"
#include "providers/public_links.h"
#include "security/vault.h"
#include "storage/sqlite.h"
#include "ui/theme/dark.h"
#include "ui/theme/style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSysInfo>
#include <QTabWidget>
#include <QUrl>

namespace tellvane {
namespace {

using testing::PagesTest;

// Adds shortcuts into the settings page to the shared fixture. Those that go through window work
// only after make(), while legacy_file() and database_bytes() need no window.
class SettingsPageTest : public PagesTest {
  protected:
    SettingsPage& settings() const { return window->settings(); }
    // Compares the whole style sheet, so a window with a partly changed sheet is neither dark nor
    // light.
    bool dark() const { return window->styleSheet() == dark_stylesheet(STYLE); }
    bool light() const { return window->styleSheet() == STYLE; }

    // The indexes follow the order that the first test asserts: 0 mail, 1 data, 2 appearance, 3
    // about.
    QWidget* tab(int index) const { return settings().settings_tabs->widget(index); }

    // The buttons of a tab that are not help or web links, in layout order.
    QStringList buttons_of(int index) const {
        QStringList captions;
        // Searches through all nested widgets, so buttons inside cards and scroll areas are found
        // too.
        for (QPushButton* b : tab(index)->findChildren<QPushButton*>())
            if (b->objectName() != "link")
                captions << b->text();
        return captions;
    }

    // Returns the first button with exactly this caption, links included.
    QPushButton* tab_button(int index, const QString& caption) const {
        for (QPushButton* b : tab(index)->findChildren<QPushButton*>())
            if (b->text() == caption)
                return b;
        // A miss fails the test but still returns a button. Nothing is connected to it, so callers
        // can click it without testing for null.
        ADD_FAILURE() << "no button " << caption.toStdString();
        static QPushButton none;
        return &none;
    }

    // An earlier version's history file with one confirmed and one failed send.
    QString legacy_file() const {
        // Call once per test: a second call would find the table already in the file, and CREATE
        // TABLE would fail.
        const QString path = home.file("stara.db");
        sqlite::Connection c(path);
        c.exec(
            "CREATE TABLE sends(id INTEGER PRIMARY KEY, email TEXT, sender TEXT, status TEXT, "
            "sent_at REAL, subject TEXT, fingerprint TEXT, provider_msg_id TEXT);"
            "INSERT INTO sends VALUES(1, 'ala@example.com', 'ja@example.com', 'sent', 1700000000, "
            "'Oferta', 'f1', 'p1');"
            "INSERT INTO sends VALUES(2, 'ola@example.com', 'ja@example.com', 'failed', "
            "1700000100, 'Oferta', 'f2', '');");
        return path;
    }

    void settings_tabs_show(int index) const {
        window->show_page("settings");
        settings().settings_tabs->setCurrentIndex(index);
    }
    // A job that never ends fails this check when the wait gives up, so the test does not hang on
    // it.
    void finish_jobs() const {
        EXPECT_TRUE(testing::wait_until([this] { return window->jobs.empty(); }));
    }

    // Raw bytes and not rows, so that a rewrite that leaves the data equal would still show.
    QByteArray database_bytes() const {
        QFile file(store.path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
};

TEST_F(SettingsPageTest, TabsStandInOrderAndTheDataTabHasExactlyThreeButtons) {
    make();
    QStringList titles;
    for (int i = 0; i < settings().settings_tabs->count(); ++i)
        titles << settings().settings_tabs->tabText(i);
    EXPECT_EQ(titles, QStringList({"Poczta", "Dane", "Wygląd", "O programie"}));
    EXPECT_EQ(buttons_of(1), QStringList({"Utwórz kopię bazy danych",
                                          "Importuj potwierdzoną historię poprzedniej wersji",
                                          "Otwórz folder danych"}));
    EXPECT_EQ(buttons_of(0),
              QStringList({"Podłącz / zmień konto", "Sprawdź połączenie", "Odłącz"}));
    // Being named "link" is what keeps this button out of the three captions above, although it
    // stands in the same tab.
    EXPECT_EQ(tab_button(0, "Pomoc z pocztą →")->objectName(), "link");

    // The mail tab names the credential store of the system the program runs on.
    QStringList notices;
    for (QLabel* text : tab(0)->findChildren<QLabel*>())
        if (text->objectName() == "notice")
            notices << text->text();
    // Fatal, because the next lines read the first entry.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith(QString::fromUtf8(CREDENTIAL_STORE_NOTICE) + " Zmiana"));
    const bool windows = QSysInfo::productType() == "windows";
    // Together the two checks demand that the notice names one store and not the other: Windows
    // there, and Secret Service on every other system.
    EXPECT_EQ(notices[0].contains("Secret Service"), !windows);
    EXPECT_EQ(notices[0].contains("Windows"), windows);
    window->resize(1260, 860);
    window->show_page("settings");
    testing::save_grab(*window, "settings_mail_store_notice");
}

TEST_F(SettingsPageTest, WithoutAThemeSettingTheWindowFollowsTheSystem) {
    scheme.set(SystemScheme::dark);
    make();
    EXPECT_EQ(settings().theme_choice->currentText(), "Zgodnie z systemem");
    // Null means that the user has not chosen. Had building the page saved the entry it shows, a
    // later change of the system scheme could be mistaken for something to ignore.
    EXPECT_TRUE(store.get("theme").is_null()) << "building the page stored a choice";
    EXPECT_TRUE(dark());
    // No new make() here: the open window itself has to react.
    scheme.set(SystemScheme::light);
    EXPECT_TRUE(light());
}

TEST_F(SettingsPageTest, ChoosingDarkStoresItAndIgnoresLaterSystemChanges) {
    make();
    ASSERT_TRUE(light());
    settings().theme_choice->setCurrentIndex(2);
    EXPECT_EQ(store.get("theme"), "dark");
    EXPECT_TRUE(dark());
    // Dark and then light, so whatever the scheme was before, the last step would turn the window
    // light if it still followed the system.
    scheme.set(SystemScheme::dark);
    scheme.set(SystemScheme::light);
    EXPECT_TRUE(dark());

    settings().theme_choice->setCurrentIndex(1);
    EXPECT_EQ(store.get("theme"), "light");
    EXPECT_TRUE(light());
}

TEST_F(SettingsPageTest, StoredChoiceIsShownWithoutBeingWrittenAgain) {
    // Written before the triggers exist, so this insert is not counted. After them the count would
    // start at 1.
    store.set("theme", "light");
    // Counts every write of the setting, even one that stores the same value again.
    sql("CREATE TABLE theme_writes(n INTEGER);"
        "CREATE TRIGGER theme_inserted AFTER INSERT ON settings WHEN NEW.key = 'theme' "
        "BEGIN INSERT INTO theme_writes VALUES(1); END;"
        "CREATE TRIGGER theme_updated AFTER UPDATE ON settings WHEN NEW.key = 'theme' "
        "BEGIN INSERT INTO theme_writes VALUES(1); END;");
    // The system says the opposite of the stored choice, so a light window can only come from the
    // store.
    scheme.set(SystemScheme::dark);
    make();
    EXPECT_EQ(settings().theme_choice->currentText(), "Jasny");
    EXPECT_TRUE(light());
    sqlite::Connection c(store.path);
    EXPECT_EQ(c.scalar_integer("SELECT COUNT(*) FROM theme_writes"), 0)
        << "showing the stored choice wrote it again";
}

TEST_F(SettingsPageTest, Backup) {
    // Gives the copy something recognisable, which is looked for at the end.
    store.create_campaign("Jesień", testing::smtp_account(), Schedule{},
                          {testing::message("ala@example.com")});
    // Dated by the day it is made.
    const QString save = "save|Kopia danych|Tellvane_kopia_" +
                         QDate::currentDate().toString("yyyy-MM-dd") + ".sqlite3";
    struct Case {
        const char* name;
        QString target;
        QStringList lines;
    };
    // An empty target stands for a cancelled dialog, after which nothing more may be shown. Only
    // the last case leaves a file, and the checks after the loop open it.
    const std::vector<Case> cases{
        {"cancelled", {}, {save}},
        {"onto the live database",
         store.path,
         {save, "warning|Sprawdź dane|Kopia nie może zastąpić aktywnej bazy."}},
        {"into a missing folder",
         home.file("nie/ma/kopia.sqlite3"),
         {save, "warning|Sprawdź dane|" + BACKUP_DATABASE_FAILURE}},
        {"to a new file",
         home.file("kopia.sqlite3"),
         {save, "information|Tellvane|" + BACKUP_SAVED}},
    };
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.shown.clear();
        prompts.files = {c.target};
        // Taken anew in each round, so every case proves by itself that the live database stayed
        // as it was, the refused copy onto itself included.
        const QByteArray before = database_bytes();
        tab_button(1, "Utwórz kopię bazy danych")->click();
        EXPECT_EQ(prompts.lines(), c.lines);
        EXPECT_EQ(prompts.shown.front().informative, "Baza danych (*.sqlite3)");
        EXPECT_EQ(database_bytes(), before);
    }
    // Opening the copy as a store shows that it is a working database with the campaign in it, and
    // not merely a file that exists.
    const Store copy(home.file("kopia.sqlite3"));
    ASSERT_EQ(copy.campaigns().size(), 1u);
    EXPECT_EQ(copy.campaigns().front().name, "Jesień");
}

// Each of the two reasons to refuse is tried alone: first a campaign in the running state, then a
// busy worker while that campaign is paused. The lines hold just the warning, so no file dialog
// came before it.
TEST_F(SettingsPageTest, LegacyImportIsRefusedWhileSomethingSendsBeforeAnyDialog) {
    make();
    const qint64 cid = campaign({"pending"}, "running");
    tab_button(1, "Importuj potwierdzoną historię poprzedniej wersji")->click();
    EXPECT_EQ(prompts.lines(), QStringList({"warning|Sprawdź dane|" + PAUSE_SENDING_FIRST}));

    sql(QStringLiteral("UPDATE campaigns SET state = 'paused' WHERE id = %1").arg(cid));
    worker.busy = true;
    prompts.shown.clear();
    tab_button(1, "Importuj potwierdzoną historię poprzedniej wersji")->click();
    EXPECT_EQ(prompts.lines(), QStringList({"warning|Sprawdź dane|" + PAUSE_SENDING_FIRST}));
    worker.busy = false;
}

TEST_F(SettingsPageTest, LegacyImport) {
    const QString legacy = legacy_file();
    const QString not_sqlite = home.file("notatki.db");
    {
        // The block ends the life of the QFile, so the text is on disk before an import opens it.
        QFile file(not_sqlite);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("to nie jest baza danych, tylko zwykły tekst w pliku o nazwie bazy\n");
    }
    const QString open = "open|Baza wcześniejszej wersji|SQLite (*.db *.sqlite3)";
    const QString ask = "question|Potwierdź|" + LEGACY_IMPORT_QUESTION;
    struct Case {
        const char* name;
        QString file;
        bool yes;
        QStringList lines;
    };
    // The order matters, since all cases share one store. "confirmed" imports one of the two rows,
    // as the failed send does not count, and "the same file again" then finds nothing new and
    // reports 0.
    const std::vector<Case> cases{
        {"cancelled", {}, true, {open}},
        {"declined", legacy, false, {open, ask}},
        {"confirmed",
         legacy,
         true,
         {open, ask,
          "information|Tellvane|Zaimportowano 1 rekord. Baza źródłowa nie została zmieniona."}},
        {"the same file again",
         legacy,
         true,
         {open, ask,
          "information|Tellvane|Zaimportowano 0 rekordów. Baza źródłowa nie została zmieniona."}},
        {"the live database",
         store.path,
         true,
         {open, ask,
          "warning|Sprawdź dane|To jest bieżąca baza, nie historia poprzedniej wersji."}},
        {"not a database",
         not_sqlite,
         true,
         {open, ask, "warning|Sprawdź dane|" + LEGACY_DATABASE_FAILURE}},
    };
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.shown.clear();
        prompts.files = {c.file};
        // In the cancelled case this answer stays unused: the expected lines show that no question
        // follows an empty choice of file.
        prompts.questions = {c.yes};
        tab_button(1, "Importuj potwierdzoną historię poprzedniej wersji")->click();
        // The final message comes from the background job, so reading the lines earlier could miss
        // it.
        finish_jobs();
        EXPECT_EQ(prompts.lines(), c.lines);
    }
    // After all six cases there is still one entry: the repeat added no duplicate, and the refused
    // files added nothing.
    ASSERT_EQ(store.history().size(), 1u);
    EXPECT_EQ(store.history().front().recipient, "ala@example.com");
}

TEST_F(SettingsPageTest, LegacyImportRunsInTheBackgroundAndItsCancelImportsNothing) {
    make();
    window->resize(1024, 720);
    settings_tabs_show(1);
    QPushButton* import = tab_button(1, "Importuj potwierdzoną historię poprzedniej wersji");
    testing::Gate gate(0);  // reading, whose length is not known
    // Set before the click, so that the job cannot run past the gate unnoticed.
    window->job_steps = gate.hook();
    prompts.files = {legacy_file()};
    prompts.questions = {true};
    import->click();
    // All three have to hold at once: the job stands at the gate, and the window already shows the
    // panel with its description.
    ASSERT_TRUE(testing::wait_until([&] {
        return gate.reached() && window->job_panel->isVisible() &&
               window->job_label->text() == LEGACY_IMPORT_DESCRIPTION;
    }));
    EXPECT_FALSE(import->isEnabled());
    testing::save_grab(*window, "settings_legacy_import_1024x720");
    // Cancelled while the job is still held, and only then let go. In the other order the import
    // could finish before the cancel arrived.
    window->cancel_job_button->click();
    gate.open();
    finish_jobs();
    // The hook belongs to the gate, a local that is gone when the test ends, so the window must
    // not keep it.
    window->job_steps = {};

    EXPECT_EQ(window->job_label->text(), CANCELLED_STATUS);
    EXPECT_EQ(prompts.lines().filter("information|").size(), 0);
    // The file does hold a confirmed send, so an empty history shows that the cancel took effect.
    EXPECT_TRUE(store.history().empty());
    EXPECT_TRUE(import->isEnabled());
}

// Each known mailbox is read or not as the user says, stored at once; one without an incoming
// server cannot be turned on, and a Gmail mailbox stays off until the right to read it is given.
// What the reading suppresses by itself is stored as it is changed.
TEST_F(SettingsPageTest, WhatIsReadAndWhatItSuppressesIsStoredAtOnce) {
    // The connected account gets an incoming server. The one of the "Stara" campaign below does
    // not, which is why its box is disabled.
    Account connected = Account::from_json(testing::smtp_account());
    connected.imap_host = "imap.example.com";
    connected.imap_port = 993;
    connected.imap_security = SMTP_SSL_TLS;
    store.set("account", connected.to_json());
    // A mailbox becomes known through a campaign sent from it, even when it is not the connected
    // account.
    store.create_campaign("Stara", testing::smtp_account("stary@firma.pl"), Schedule{}, {});
    store.create_campaign("Gmail",
                          {{"kind", "gmail"}, {"email", "ja@gmail.com"}, {"vault_key", "g"}},
                          Schedule{}, {});
    make();
    settings_tabs_show(0);
    InboxSettingsCard& card = *settings().inbox_card;
    QStringList listed;
    for (const auto& m : card.mailboxes)
        listed << QStringLiteral("%1 %2 %3")
                      .arg(m.account.email)
                      .arg(m.reading->isChecked() ? "czytana" : "nie")
                      .arg(m.reading->isEnabled() ? "" : "(brak serwera)")
                      .trimmed();
    // The connected account stands first. The other two are not in the order they were created, as
    // "Stara" was made before "Gmail".
    EXPECT_EQ(listed, QStringList({testing::SENDER + " czytana", "ja@gmail.com nie",
                                   "stary@firma.pl nie (brak serwera)"}));
    EXPECT_TRUE(card.suppress_bounces->isChecked());
    EXPECT_TRUE(card.suppress_unsubscribes->isChecked());
    EXPECT_EQ(card.soft_bounce_threshold->value(), 3);

    card.mailboxes[0].reading->setChecked(false);
    card.suppress_bounces->setChecked(false);
    EXPECT_FALSE(card.soft_bounce_threshold->isEnabled());
    card.suppress_unsubscribes->setChecked(false);
    // The box is disabled by now, but setValue still works on a disabled widget, and the new
    // number has to be stored all the same.
    card.soft_bounce_threshold->setValue(5);
    // Read from the store straight after the changes, with no save button in between.
    InboxSettings stored = store.inbox_settings();
    EXPECT_FALSE(stored.reads(testing::SENDER, true));
    EXPECT_FALSE(stored.suppress_bounces);
    EXPECT_FALSE(stored.suppress_unsubscribes);
    EXPECT_EQ(stored.soft_bounce_threshold, 5);

    // This build has no Google client: the second sign-in cannot start and nothing is read.
    QCheckBox* gmail = card.mailboxes[1].reading;
    gmail->setChecked(true);
    // The tick is taken back at once, before the sign-in has ended, so the box never claims a
    // right that was not given.
    EXPECT_FALSE(gmail->isChecked());
    finish_jobs();
    // The warning is looked for only after the job has ended and the window has had a tick.
    window->tick();
    EXPECT_EQ(prompts.lines().last(),
              "warning|Sprawdź dane|" + QString::fromUtf8(GOOGLE_NOT_CONFIGURED_MESSAGE));
    EXPECT_FALSE(gmail->isChecked());
    // Still enabled, so the user can try again after a failed sign-in.
    EXPECT_TRUE(gmail->isEnabled());
    EXPECT_FALSE(store.inbox_settings().reading.contains("ja@gmail.com"));

    // For a person to look at: the card in view, in both themes and at both laptop sizes.
    for (const char* theme : {"light", "dark"}) {
        // The theme goes into the store and apply_theme() is called directly, without touching the
        // selector on the appearance tab.
        store.set("theme", theme);
        settings().apply_theme();
        for (const QSize size : {QSize(1366, 768), QSize(1280, 688)}) {
            window->resize(size);
            // The new size has to be laid out before scrolling, or the card would be brought into
            // view at its old position.
            QCoreApplication::processEvents();
            for (QScrollArea* area : tab(0)->findChildren<QScrollArea*>())
                area->ensureWidgetVisible(card.suppress_unsubscribes);
            testing::save_grab(*window, QStringLiteral("settings_inbox_%1_%2x%3")
                                            .arg(theme)
                                            .arg(size.width())
                                            .arg(size.height()));
        }
    }
    set_palette(false);
}

TEST_F(SettingsPageTest, DataFolderAndWebLinksGoToTheSystem) {
    make();
    tab_button(1, "Otwórz folder danych")->click();
    tab_button(3, "Polityka prywatności")->click();
    tab_button(3, "Warunki korzystania")->click();
    tab_button(3, "Strona Tellvane")->click();
    // Fatal, since the four lines below index into the list.
    ASSERT_EQ(prompts.opened.size(), 4u);
    EXPECT_EQ(prompts.opened[0], QUrl::fromLocalFile(QFileInfo(store.path).absolutePath()));
    EXPECT_EQ(prompts.opened[1], QUrl(PRIVACY_URL));
    EXPECT_EQ(prompts.opened[2], QUrl(TERMS_URL));
    EXPECT_EQ(prompts.opened[3], QUrl(PRODUCT_URL));

    // A file manager that refuses is not worth a box; a browser that refuses is.
    prompts.open_url_succeeds = false;
    prompts.shown.clear();
    tab_button(1, "Otwórz folder danych")->click();
    tab_button(3, "Strona Tellvane")->click();
    // mid(1) drops the line for the data folder. Had its refusal raised a warning, that would now
    // stand first and the comparison would fail.
    EXPECT_EQ(prompts.lines().mid(1),
              QStringList({QStringLiteral("url||") + PRODUCT_URL,
                           "warning|Sprawdź dane|Nie udało się otworzyć strony Tellvane w "
                           "przeglądarce."}));
}

}  // namespace
}  // namespace tellvane
