// Pictures of every page and dialog filled with data, in both themes, on a 1366 × 768 laptop, at
// 1280 × 688 (1920 × 1080 at 150 % less the taskbar) and at the smallest window size, for a
// person to review; and in each picture, every text readable against what is behind it and
// every widget as large as its text needs.

#include "look_check.h"
#include "pages_fixture.h"
#include "storage/campaign.h"
#include "ui/dialogs/account_dialog.h"
#include "ui/dialogs/gmail_consent_dialog.h"
#include "ui/dialogs/received_message_dialog.h"
#include "ui/dialogs/schedule_editor_dialog.h"
#include "ui/pages/monitor_page.h"
#include "ui/pages/settings_page.h"
#include "ui/pages/wizard_page.h"
#include "ui/qt_prompts.h"
#include "ui/theme/dark.h"
#include "ui/window_placement.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTextStream>

#include <functional>

namespace tellvane {
namespace {

using testing::PagesTest;

// A sample below this ratio counts as a fault, and one at exactly 4.5 passes, because look_at
// compares with a strict less-than.
constexpr double MINIMUM_CONTRAST = 4.5;
// Used for both laptop sizes, 1366 × 768 and 1280 × 688. The first test hands it to look_at, which
// passes it on to the table check.
constexpr int LAPTOP_TABLE_LINES = 5;
// A netbook's screen less its taskbar: fewer lines, but still a list and not its heading.
constexpr int SMALLEST_TABLE_LINES = 3;

// Long addresses and subjects, a bad row, enough rows to fill a table, and per-row files.
QByteArray contacts_csv() {
    // Every row needs these four fields in this order. The last one may be empty, and several file
    // names in it are separated by semicolons, as in the first row.
    QByteArray csv = "email,subject,name,attachments\n";
    csv +=
        "katarzyna.wielkopolska-nowakowska@przedsiebiorstwo-handlowe.example.com,"
        "Zaproszenie na zimową konferencję partnerów handlowych 2027,Katarzyna,"
        "faktura-1.pdf;certyfikat-1.pdf\n";
    // An address without an @ makes this the bad row. The trailing comma keeps the attachments
    // field present but empty.
    csv += "zly-adres,Zaproszenie,Bartek,\n";
    // The same person again, in capitals: held back with its first row named.
    csv += "ODBIORCA1@example.com,Oferta nr 1,Osoba 1,\n";
    for (int i = 1; i <= 19; ++i)
        csv += QStringLiteral("odbiorca%1@example.com,Oferta nr %1,Osoba %1,%2\n")
                   .arg(i)
                   .arg(i <= 3 ? QStringLiteral("faktura-%1.pdf").arg(i) : QString())
                   .toUtf8();
    return csv;
}

// The placeholder ${name} has the same name as a column of contacts_csv(), so the two have to
// change together.
const char* TEMPLATE =
    "<h2>Dzień dobry, ${name}!</h2><p>Zapraszamy na spotkanie partnerów w styczniu. Program i "
    "zapisy są na stronie wydarzenia.</p><p><a href=\"https://example.com/zapisy\">Zapisz się "
    "na spotkanie</a></p><p>Zespół Tellvane</p>";

// One thing to photograph. Building a list of these opens nothing; look_at calls show just before
// it takes the picture, so each surface appears in its turn.
struct Surface {
    // Becomes the start of the PNG's file name and part of the key that pairs light and dark
    // pictures, so two surfaces with one name would overwrite each other.
    QString name;
    // Shows the surface and returns the widget to photograph.
    std::function<QWidget*()> show;
};

// Holds what both tests share: fill() puts data in the store, make() builds the window,
// load_wizard() fills the wizard, and look_at() photographs and judges each surface from pages()
// or dialogs(). fill() has to come before the surfaces are shown, since they open campaigns by the
// ids it leaves here.
class PagesGrab : public PagesTest {
  protected:
    // Checks here are EXPECT and not ASSERT, because a fatal GoogleTest assertion returns from its
    // function in a way a constructor does not allow.
    PagesGrab() {
        // Pictures go under the build folder when the variable is set, and otherwise under the
        // folder the test was started in.
        folder = QDir(qEnvironmentVariable("TELLVANE_BINARY_DIR", QDir::currentPath()))
                     .filePath("test-output/ui");
        EXPECT_TRUE(QDir().mkpath(folder));
        // The program's own help map, so that its links read as a user sees them.
        EXPECT_TRUE(QDir().mkpath(home.file("resources")));
        // QFile::copy refuses to overwrite, so this also relies on the home folder not holding a
        // help map yet. It runs before the test body, and so before make().
        EXPECT_TRUE(QFile::copy(
            QDir(qEnvironmentVariable("TELLVANE_SOURCE_DIR")).filePath("resources/help_map.json"),
            home.file("resources/help_map.json")));
    }

    // Call once per test, before make(). It keeps the ids of three campaigns for pages() and
    // dialogs(); the "ready" campaign needs no id, as it is never opened by one.
    void fill() {
        store.set("account", testing::smtp_account());
        completed =
            campaign({"sent", "sent", "failed", "duplicate"}, "completed", "Zimowa promocja");
        monitored = campaign({"sent", "pending", "pending", "uncertain", "excluded"}, "paused",
                             "Newsletter grudzień");
        campaign({"pending", "pending"}, "ready", "Zaproszenie na webinar");
        // The attempts are written straight into the database file through a second connection,
        // not through the store.
        sqlite::Connection c(store.path);
        // Four rows that differ only in their status, so the history has one example of each
        // outcome.
        for (const char* status : {"sent", "failed", "uncertain", "retry"})
            c.prepare(
                 "INSERT INTO attempts(kind, account, recipient, subject, fingerprint, "
                 "status, started, reason) VALUES('campaign', ?, 'r2@example.com', "
                 "'Newsletter', 'f', ?, 1767787200, '')")
                .bind_all(testing::SENDER, QString(status))
                .run();
        // One entry is a pattern for a whole domain and the next a single address, so the
        // suppression list shows both forms.
        store.suppress("*@konkurencja.pl");
        store.suppress("wypisany@example.com");
        // What came back after a campaign, as the reading records it.
        answered = sent_campaign({"aleksandra.szczepanska-wisniewska@hurtownia-"
                                  "budowlana.example.com",
                                  "jan.nowak@klient.pl", "biuro@sklep.pl", "ewa@klient.pl"},
                                 "Wiosenna oferta", 1767700000);
        // The long address and the long server reply, which repeats that address, are the hardest
        // text here to fit into a table or a label.
        came_back(answered, "aleksandra.szczepanska-wisniewska@hurtownia-budowlana.example.com",
                  "hard_bounce", 1767787300, {}, "5.1.1",
                  "550 5.1.1 <aleksandra.szczepanska-wisniewska@hurtownia-budowlana."
                  "example.com>: Recipient address rejected: User unknown in virtual mailbox "
                  "table");
        came_back(answered, "jan.nowak@klient.pl", "reply", 1767787400,
                  "From: Jan Nowak <jan.nowak@klient.pl>\r\nSubject: Re: Oferta\r\n\r\n"
                  "Dzień dobry, proszę o kontakt w przyszłym tygodniu.\r\n");
        came_back(answered, "biuro@sklep.pl", "unsubscribe", 1767787500);
        came_back(answered, "ewa@klient.pl", "auto_reply", 1767787600);
    }

    // Creates the file under the home folder, or empties and rewrites an existing one. The QFile
    // is closed when the function returns, so the caller can read the path at once. A folder in
    // the name must already exist.
    QString write(const QString& name, const QByteArray& content) const {
        const QString path = home.file(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }

    // Needs the window, so it comes after make(), and has to be repeated whenever make() builds a
    // new one.
    void load_wizard() {
        WizardPage& wizard = window->wizard();
        // write() does not create folders, so this one has to exist before the loop below.
        QDir().mkpath(home.file("zalaczniki"));
        // Exactly the four files that contacts_csv() names, so every row's attachments can be
        // found. They are filler bytes and not real PDFs; only their names and sizes matter.
        for (const char* name :
             {"faktura-1.pdf", "certyfikat-1.pdf", "faktura-2.pdf", "faktura-3.pdf"})
            write(QStringLiteral("zalaczniki/") + name, QByteArray(180'000, 'p'));
        window->guard([&] { wizard.import_csv(write("kontakty.csv", contacts_csv())); });
        window->guard([&] { wizard.set_attachments_folder(home.file("zalaczniki")); });
        // choose_template() takes no path, so the answer to its file prompt is queued first.
        prompts.files.push_back(write("szablon.html", TEMPLATE));
        wizard.choose_template();
        window->guard([&] {
            wizard.add_campaign_files(
                {write("Regulamin konferencji partnerów 2027.pdf", QByteArray(2'400'000, 'r')),
                 write("Program spotkania.pdf", QByteArray(320'000, 'q'))});
        });
    }

    // Every surface here is the main window itself, brought to a certain page, so all of them
    // return the same widget. The lambdas keep this, and must not outlive the fixture.
    std::vector<Surface> pages() {
        std::vector<Surface> surfaces;
        // Returns a second lambda that holds its own copy of the key, because the loop variable is
        // gone by the time show is called.
        auto page = [this](const QString& key) {
            return [this, key] {
                window->show_page(key);
                return static_cast<QWidget*>(window.get());
            };
        };
        for (const char* key : {"home", "campaigns", "history", "suppress", "help"})
            surfaces.push_back({key, page(key)});
        surfaces.push_back({"monitor", [this] {
                                window->open_campaign(monitored);
                                return static_cast<QWidget*>(window.get());
                            }});
        surfaces.push_back({"monitor_answered", [this] {
                                window->open_campaign(answered);
                                return static_cast<QWidget*>(window.get());
                            }});
        surfaces.push_back({"monitor_completed", [this] {
                                window->open_campaign(completed);
                                return static_cast<QWidget*>(window.get());
                            }});
        // The step is captured by value and counted from zero, while the name counts from one:
        // step 0 is photographed as wizard_step1.
        for (int step = 0; step < 4; ++step)
            surfaces.push_back({QStringLiteral("wizard_step%1").arg(step + 1), [this, step] {
                                    window->show_page("wizard");
                                    window->wizard().step(step);
                                    return static_cast<QWidget*>(window.get());
                                }});
        for (int tab = 0; tab < 4; ++tab)
            surfaces.push_back({QStringLiteral("settings_tab%1").arg(tab + 1), [this, tab] {
                                    window->show_page("settings");
                                    window->settings().settings_tabs->setCurrentIndex(tab);
                                    return static_cast<QWidget*>(window.get());
                                }});
        return surfaces;
    }

    // Each dialog at the size it opens with; the window behind it does not change that.
    std::vector<Surface> dialogs() {
        std::vector<Surface> surfaces;
        // The position in this list is also the tab index given to the dialog, so the order must
        // match the dialog's tabs. Otherwise a picture would carry the name of another provider.
        const QStringList tabs{"google", "microsoft", "smtp", "sendgrid"};
        for (int tab = 0; tab < tabs.size(); ++tab)
            surfaces.push_back({"dialog_account_" + tabs[tab], [this, tab] {
                                    auto* dialog = new AccountDialog(*window);
                                    dialog->tabs->setCurrentIndex(tab);
                                    return open(dialog);
                                }});
        surfaces.push_back({"dialog_account_smtp_incoming", [this] {
                                auto* dialog = new AccountDialog(*window);
                                // Index 2 is the smtp entry of the list above.
                                dialog->tabs->setCurrentIndex(2);
                                dialog->smtp_host->setText("smtp.firma.pl");
                                // The status is written straight into the label, so the picture
                                // shows a successful check without any connection being made.
                                dialog->imap_status->setText(
                                    "Połączenie działa. Czytane foldery: INBOX, Junk.");
                                QWidget* shown = open(dialog);
                                // The new dialog has to be laid out before it is scrolled, as the
                                // scroll distance is worked out from the positions of its widgets.
                                QCoreApplication::processEvents();
                                // The loop need not know which area holds the button:
                                // ensureWidgetVisible does nothing for a widget that is not inside
                                // the area.
                                for (QScrollArea* area : dialog->findChildren<QScrollArea*>())
                                    area->ensureWidgetVisible(dialog->imap_check_button);
                                return shown;
                            }});
        surfaces.push_back({"dialog_received_message", [this] {
                                // Relies on fill() having recorded at least three events. The
                                // index follows the order in which inbox_events() returns them.
                                const InboxEvent event = store.inbox_events().at(2);
                                return open(new ReceivedMessageDialog(
                                    window.get(), event, store.inbox_event_text(event.id)));
                            }});
        surfaces.push_back({"dialog_schedule", [this] {
                                return open(
                                    new ScheduleEditorDialog(*window, store.campaign(monitored)));
                            }});
        surfaces.push_back({"dialog_file", [this] {
                                // release() gives up ownership, because open() makes the dialog
                                // delete itself on closing. A smart pointer that kept it would
                                // delete it a second time.
                                return open(file_dialog(window.get(), "Wybierz kontakty",
                                                        "Lista odbiorców (*.csv *.xlsx *.ods)",
                                                        false, {})
                                                .release());
                            }});
        surfaces.push_back({"dialog_gmail_consent", [this] {
                                return open(
                                    new GmailCampaignConsentDialog("Newsletter grudzień", *window));
                            }});
        return surfaces;
    }

    // Takes over a dialog made with new, which Qt deletes once it is closed. show() returns at
    // once where exec() would block the test, and open_dialog lets look_at close it after the
    // picture.
    QWidget* open(QDialog* dialog) {
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        open_dialog = dialog;
        return dialog;
    }

    // Photographs one surface and returns what a reviewer would object to in it; with `focus`,
    // also the controls it holds whose focus does not show.
    QStringList look_at(const Surface& surface, const QString& suffix, QImage* picture,
                        QSet<const QWidget*>* focus = nullptr, int lines = 0) {
        QWidget* shown = surface.show();
        // Handling one round of events, such as a layout request, can queue more, so a single
        // round might photograph a half-arranged page.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        const QImage image = shown->grab().toImage();
        EXPECT_FALSE(image.isNull()) << surface.name.toStdString();
        // Saved before anything is judged, so a surface with faults still leaves its picture. For
        // "home" and "light_1366x768" the file is home_light_1366x768.png.
        const QString path = QDir(folder).filePath(surface.name + "_" + suffix + ".png");
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        if (picture)
            *picture = image;

        QStringList faults;
        for (const testing::TextSample& sample : testing::text_samples(shown, image)) {
            // The first arg() fills %1 to %5 and the second writes the ratio with two decimals. A
            // ratio of 4.496 is printed as 4.50 and still fails, since the comparison below uses
            // the unrounded value.
            const QString line = QStringLiteral("%1 %2: %3, text %4 on %5: %6")
                                     .arg(surface.name, suffix, sample.what, sample.text.name(),
                                          sample.background.name())
                                     .arg(sample.ratio, 0, 'f', 2);
            // Every sample is kept, the passing ones too, so the list is a full record and not
            // just the faults.
            measured << line;
            if (sample.ratio < MINIMUM_CONTRAST)
                faults << "contrast " + line;
        }
        for (const QString& squeezed : testing::squeezed_widgets(shown))
            faults << "size " + squeezed;
        // page_colour must already be that of the current theme, so both tests set it before they
        // call look_at.
        for (const QString& band : testing::bands_behind_scrolling(shown, image, page_colour))
            faults << "background " + band;
        for (const QString& arrow : testing::flat_arrows(shown, image))
            faults << "arrows " + arrow;
        for (const QString& hidden : testing::primary_out_of_view(shown))
            faults << "primary " + hidden;
        // With the default of 0 the table check is skipped, as happens for dialogs and after a
        // theme switch.
        if (lines > 0) {
            for (const QString& cramped : testing::cramped_tables(shown, lines))
                faults << "table " + cramped;
        }
        // The set belongs to the caller and is carried from one surface to the next, through all
        // the sizes of one theme and then its dialogs.
        if (focus) {
            for (const QString& unseen : testing::unseen_focus(shown, *focus))
                faults << "focus " + unseen;
        }
        // Closing comes last because the dialog is the widget the checks above have been reading,
        // and it deletes itself. For a page open_dialog is null and the window stays open.
        if (open_dialog) {
            open_dialog->close();
            open_dialog = nullptr;
        }
        return faults;
    }

    void write_measurements() const {
        QFile file(QDir(folder).filePath("contrast.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
        // The temporary stream flushes into the file when it is destroyed at the end of this
        // statement, before the file closes.
        QTextStream(&file) << measured.join('\n') << '\n';
    }

    QString folder;
    // Ids of campaigns made by fill(), and 0 until then.
    qint64 monitored = 0;
    qint64 completed = 0;
    qint64 answered = 0;
    // Does not own the dialog. Set by open() and cleared by look_at, so it is null whenever the
    // surface is the main window.
    QDialog* open_dialog = nullptr;
    QColor page_colour;
    // Grows through all calls of look_at in one test.
    QStringList measured;
};

TEST_F(PagesGrab, EveryPageAndDialogReadsWellAndFitsInBothThemesAndSizes) {
    fill();
    // Filled in the light pass and read in the dark one, so "light" must stay first in the loop
    // below.
    QHash<QString, QImage> light;
    for (const char* theme : {"light", "dark"}) {
        // Stored before make(), so the window is built in this theme and not switched to it.
        store.set("theme", theme);
        page_colour = QColor(QString(theme) == "light" ? "#f6f7f9" : "#171a1f");
        make();
        load_wizard();
        // New for each theme, because make() builds new widgets and pointers from the earlier
        // window would mean nothing.
        QSet<const QWidget*> focus_judged;
        for (const QSize size : {QSize(1366, 768), QSize(1280, 688), MINIMUM_WINDOW_SIZE}) {
            window->resize(size);
            const QString suffix =
                QStringLiteral("%1_%2x%3").arg(theme).arg(size.width()).arg(size.height());
            for (const Surface& surface : pages()) {
                QImage image;
                // On a laptop's screen a list shows a handful of lines, on the smallest window
                // a few.
                const int lines =
                    size == MINIMUM_WINDOW_SIZE ? SMALLEST_TABLE_LINES : LAPTOP_TABLE_LINES;
                const QStringList faults = look_at(surface, suffix, &image, &focus_judged, lines);
                EXPECT_TRUE(faults.isEmpty()) << (surface.name + ' ' + suffix).toStdString() << '\n'
                                              << faults.join('\n').toStdString();
                // Only the width goes into the key, as in home1366, so two sizes of equal width
                // would share an entry.
                const QString key = surface.name + QString::number(size.width());
                // A dark picture identical to its light one means that the theme did not reach
                // that page.
                if (QString(theme) == "light")
                    light.insert(key, image);
                else
                    EXPECT_NE(image, light.value(key)) << key.toStdString();
            }
        }
        // Dialogs are taken once per theme, after the last resize, so their suffix is the theme
        // alone.
        for (const Surface& surface : dialogs()) {
            const QStringList faults = look_at(surface, theme, nullptr, &focus_judged);
            EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
        }
    }
    write_measurements();
    // The dark theme was applied last; this turns it off in the palette for whatever runs next in
    // the process.
    set_palette(false);
}

// The theme changed in the settings while the window is open: the pages were polished with
// the light sheet first, which a fresh dark window never goes through.
TEST_F(PagesGrab, EveryTextStaysReadableAfterSwitchingThemesWhileOpen) {
    fill();
    store.set("theme", "light");
    make();
    load_wizard();
    window->resize(1260, 860);
    // Dark comes first because the window starts light: choosing the entry already selected would
    // emit no change. Going back to light then covers the other direction in the same window.
    for (const auto& [choice, page] : {std::pair{2, "#171a1f"}, std::pair{1, "#f6f7f9"}}) {
        window->settings().settings_tabs->setCurrentIndex(2);
        window->settings().theme_choice->setCurrentIndex(choice);
        page_colour = QColor(page);
        for (const Surface& surface : pages()) {
            const QStringList faults = look_at(
                surface, QStringLiteral("switched_to_%1").arg(choice == 2 ? "dark" : "light"),
                nullptr);
            EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
        }
    }
    set_palette(false);
}

}  // namespace
}  // namespace tellvane
