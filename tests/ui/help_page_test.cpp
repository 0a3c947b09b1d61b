/*
 * Checks which web address or local PDF is opened as help for a screen, what the draft bar on the
 * help page says, and what the user is told when opening fails. A test that needs a help map
 * writes help_map.json under the resources folder before make(). The page then joins the map's
 * section for a screen with the support address, which support_setting can replace. Addresses land
 * in prompts.opened instead of a browser, and open_url_succeeds plays the system's refusal.
 */
#include "ui/pages/help_page.h"

#include "pages_fixture.h"
#include "providers/public_links.h"
#include "ui/pages/settings_page.h"
#include "ui/pages/wizard_page.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QTabWidget>
#include <QUrl>

namespace tellvane {
namespace {

using testing::PagesTest;

// The same text is expected in two cases: when the map has no entry for the full instruction, and
// when it names a file that is not on the disk.
const QString NO_LOCAL_HELP = QStringLiteral(
    "warning|Sprawdź dane|Brak lokalnej instrukcji dla tego ekranu. Sprawdź kompletność paczki "
    "programu.");

// Two screens with sections, one whose fragment is only spaces, and the full instruction.
const char* HELP_MAP = R"({
  "root": "instrukcje",
  "screens": {
    "wizard_message": {"fragment": " wiadomość ", "online_text": "Szablon →", "file": "w.pdf"},
    "settings_data": {"fragment": "dane", "online_text": "Dane →"},
    "history": {"fragment": "   ", "online_text": "Historia →"},
    "wizard_microsoft": {"fragment": "microsoft", "online_text": "Microsoft 365 →"},
    "full": {"file": "pelna.pdf"},
    "suppress": ["not", "an", "item"]
  }
})";

class HelpPageTest : public PagesTest {
  protected:
    HelpPage& help() const { return window->help(); }

    // Missing folders are created, so a nested name such as instrukcje/pelna.pdf works, and an
    // existing file is overwritten. A failed ASSERT leaves just this helper; the test that called
    // it goes on.
    void write(const QString& name, const QByteArray& content) const {
        const QString path = home.file("resources/" + name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    // The address F1 opens right now.
    QString f1() {
        // Emptied first so that the count covers this one press. Anything but exactly one address
        // gives the marker text, which then shows up in the failed comparison. Letters outside
        // ASCII come back percent-encoded.
        prompts.opened.clear();
        window->contextual_help();
        return prompts.opened.size() == 1 ? prompts.opened.front().toString(QUrl::FullyEncoded)
                                          : QStringLiteral("(nothing opened)");
    }

    static std::vector<CsvRow> rows(int count) {
        std::vector<CsvRow> result(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            result[static_cast<std::size_t>(i)].line = i + 2;
        return result;
    }

    QString support() const { return QString::fromUtf8(SUPPORT_URL); }
};

TEST_F(HelpPageTest, MapWithoutScreensLeadsEverywhereToTheStartPage) {
    write("help_map.json", R"({"root": "help/pdf"})");
    make();
    EXPECT_EQ(button_on("home", "Otwórz Centrum pomocy")->objectName(), "link");
    EXPECT_EQ(help().help_button("wizard_message")->text(), "Otwórz Centrum pomocy");
    // Without any screens in the map even "full" leads to the plain support address, with no
    // section added.
    for (const QString key : {"home", "wizard_mail", "full"})
        EXPECT_EQ(help().support_url(key), QUrl(support())) << key.toStdString();
    EXPECT_FALSE(help().help_path("full").has_value());

    button_on("help", "Pełna instrukcja offline")->click();
    EXPECT_EQ(prompts.lines(), QStringList({NO_LOCAL_HELP}));
}

TEST_F(HelpPageTest, SupportAddressComesFromAnHttpsSettingWithTheScreensSection) {
    write("help_map.json", HELP_MAP);
    make();
    struct Case {
        QString setting;
        QString key;
        QString expected;
    };
    const QString base = support();
    // Built from the constant instead of written out, so the expectation follows SUPPORT_URL when
    // that changes.
    QUrl with_section(base);
    with_section.setFragment("dane");
    // The setting counts when it is an https address after trimming; empty, blank and http values
    // fall back to the built-in one. A screen's section replaces the setting's own fragment, so
    // #stare becomes #dane, while an empty key leaves #stare alone. A blank fragment, an entry
    // that is a list and an unknown key add nothing. " wiadomość " loses its spaces before it is
    // encoded.
    const std::vector<Case> cases{
        {"", "settings_data", with_section.toString(QUrl::FullyEncoded)},
        {"http://pomoc.example.com/", "", base},
        {"   ", "", base},
        {" https://pomoc.example.com/centrum#stare ", "",
         "https://pomoc.example.com/centrum#stare"},
        {"https://pomoc.example.com/centrum#stare", "settings_data",
         "https://pomoc.example.com/centrum#dane"},
        {"https://pomoc.example.com/", "wizard_message",
         "https://pomoc.example.com/#wiadomo%C5%9B%C4%87"},
        {"https://pomoc.example.com/", "history", "https://pomoc.example.com/"},
        {"https://pomoc.example.com/", "suppress", "https://pomoc.example.com/"},
        {"https://pomoc.example.com/", "no_such_key", "https://pomoc.example.com/"},
    };
    for (const Case& c : cases) {
        // Set directly on the existing page: the address is worked out at each call, so the window
        // need not be rebuilt between cases.
        help().support_setting = c.setting;
        EXPECT_EQ(help().support_url(c.key).toString(QUrl::FullyEncoded), c.expected)
            << "setting \"" << c.setting.toStdString() << "\", key " << c.key.toStdString();
    }
}

TEST_F(HelpPageTest, CaptionIsTheCallersThenTheMapsThenTheDefault) {
    write("help_map.json", HELP_MAP);
    make();
    // The same key is used with and without a caption, so the first result can only come from the
    // caller. "full" has no online_text in the map and so gets the default.
    EXPECT_EQ(help().help_button("wizard_microsoft", "Pomoc")->text(), "Pomoc");
    EXPECT_EQ(help().help_button("wizard_microsoft")->text(), "Microsoft 365 →");
    EXPECT_EQ(help().help_button("full")->text(), "Otwórz Centrum pomocy");

    help().support_setting = "https://pomoc.example.com/";
    help().help_button("settings_data")->click();
    ASSERT_EQ(prompts.opened.size(), 1u);
    EXPECT_EQ(prompts.opened.front(), QUrl("https://pomoc.example.com/#dane"));
}

TEST_F(HelpPageTest, F1OpensTheSectionOfWhatIsShown) {
    write("help_map.json", HELP_MAP);
    make();
    help().support_setting = "https://pomoc.example.com/";
    const QString start = "https://pomoc.example.com/";

    window->show_page("wizard");
    // Steps count from 0, so this is the third one, and the map's wizard_message section is
    // expected for it.
    window->wizard().step(2);
    EXPECT_EQ(f1(), start + "#wiadomo%C5%9B%C4%87");

    window->show_page("settings");
    window->settings().settings_tabs->setCurrentIndex(1);
    EXPECT_EQ(f1(), start + "#dane");
    // The map has no section for this tab, so F1 must go to the start page and not keep the
    // previous tab's section.
    window->settings().settings_tabs->setCurrentIndex(3);
    EXPECT_EQ(f1(), start);

    window->show_page("help");
    EXPECT_EQ(f1(), start);
}

TEST_F(HelpPageTest, DraftBarShowsTheWizardsStepAndRows) {
    make();
    window->show_page("help");
    EXPECT_FALSE(help().resume_bar->isVisibleTo(window.get())) << "a fresh wizard has no draft";

    // The rows are put straight into the wizard's field, so the help page is shown again before
    // the bar is read.
    window->wizard().rows = rows(120);
    window->wizard().step(1);
    window->show_page("help");
    EXPECT_TRUE(help().resume_bar->isVisibleTo(window.get()));
    // Step index 1 is shown to the user as 2 / 4.
    EXPECT_EQ(help().resume_text->text(), "Wersja robocza: krok 2 / 4 - Kontakty • 120 kontaktów");

    // One row checks the singular form, "1 kontakt" as against "120 kontaktów".
    window->wizard().rows = rows(1);
    window->show_page("help");
    EXPECT_EQ(help().resume_text->text(), "Wersja robocza: krok 2 / 4 - Kontakty • 1 kontakt");

    button_on("help", "Wróć")->click();
    EXPECT_EQ(window->current_page(), "wizard");
    // The return must land on the step the user left, not at the start of the wizard.
    EXPECT_EQ(window->wizard().current_step(), 1);
}

TEST_F(HelpPageTest, StepAloneMakesADraft) {
    make();
    // No rows are loaded here: having moved past the first step is enough for a draft, and the bar
    // then reports 0 contacts.
    window->wizard().step(3);
    window->show_page("help");
    EXPECT_TRUE(help().resume_bar->isVisibleTo(window.get()));
    EXPECT_EQ(help().resume_text->text(), "Wersja robocza: krok 4 / 4 - Wysyłka • 0 kontaktów");
}

TEST_F(HelpPageTest, PublicAddressesOpenOnlyOverHttps) {
    make();
    // The second argument is the name put into the warning, already in the grammatical case the
    // sentence needs. The call after it leaves the name out and gets the plain "strony".
    help().open_public_url("http://tellvane.example.com/", "strony Tellvane");
    help().open_public_url("file:///etc/passwd");
    // Both addresses are turned down before the system is asked to open anything.
    EXPECT_TRUE(prompts.opened.empty());
    EXPECT_EQ(prompts.lines(),
              QStringList({"warning|Sprawdź dane|Nie udało się otworzyć strony Tellvane w "
                           "przeglądarce.",
                           "warning|Sprawdź dane|Nie udało się otworzyć strony w przeglądarce."}));

    prompts.shown.clear();
    // From here opening is tried and fails, so each click leaves a url line followed by a warning.
    // The one for the help centre also points to the offline instruction.
    prompts.open_url_succeeds = false;
    button_on("help", "Polityka prywatności")->click();
    button_on("help", "OTWÓRZ CENTRUM POMOCY")->click();
    EXPECT_EQ(
        prompts.lines(),
        QStringList({QStringLiteral("url||") + PRIVACY_URL,
                     "warning|Sprawdź dane|Nie udało się otworzyć Polityki prywatności w "
                     "przeglądarce.",
                     "url||" + QUrl(support()).toString(QUrl::FullyEncoded),
                     "warning|Sprawdź dane|Nie udało się otworzyć Centrum pomocy w przeglądarce. "
                     "Skorzystaj z krótkiej instrukcji offline w zakładce Pomoc."}));
}

TEST_F(HelpPageTest, LocalInstructionOpensWhenItIsThere) {
    write("help_map.json", HELP_MAP);
    make();
    // The map names a file for "full", but it has not been written yet.
    help().open_help("full");
    EXPECT_EQ(prompts.lines(), QStringList({NO_LOCAL_HELP}));

    // Written after make(), so this also shows that the file is looked for when help is opened and
    // not once at the start.
    write("instrukcje/pelna.pdf", "%PDF-1.4\n");
    prompts.shown.clear();
    button_on("help", "Pełna instrukcja offline")->click();
    ASSERT_EQ(prompts.opened.size(), 1u);
    EXPECT_EQ(prompts.opened.front(),
              QUrl::fromLocalFile(QDir::cleanPath(home.file("resources/instrukcje/pelna.pdf"))));

    // No program opens it: the user can keep a copy, or close the question.
    prompts.open_url_succeeds = false;
    prompts.shown.clear();
    write("kopia.pdf", "starsza kopia");  // replaced by the new one
    const QString copy = home.file("resources/kopia.pdf");
    // Indexes of the offered buttons: the first call picks 0, save, and the second 1, close. One
    // file name is therefore enough.
    prompts.choices = {0, 1};
    prompts.files = {copy};
    help().open_help("full");
    help().open_help("full");
    const QString offer =
        "choice|Instrukcja PDF|Nie udało się otworzyć instrukcji PDF. Sprawdź "
        "domyślną aplikację do plików PDF.";
    // The file address depends on the test's home folder, so it is checked by its beginning and
    // then reused in the full list.
    const QString tried = prompts.lines().front();
    EXPECT_TRUE(tried.startsWith("url||file:")) << tried.toStdString();
    // The first three lines come from the first call, the last two from the second. A successful
    // save adds no message of its own.
    EXPECT_EQ(prompts.lines(),
              QStringList({tried, offer, "save|Zapisz instrukcję|pelna.pdf", tried, offer}));
    EXPECT_EQ(prompts.shown[1].buttons, QStringList({"Zapisz plik…", "Zamknij"}));
    QFile saved(copy);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The new content proves that the older copy was overwritten.
    EXPECT_EQ(saved.readAll(), "%PDF-1.4\n");
}

}  // namespace
}  // namespace tellvane
