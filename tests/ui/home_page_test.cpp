/*
 * Drives the home page through its resume bar, summary text and startup prompt, using campaigns
 * built from lists of message states. A test usually makes the window, adds campaigns and calls
 * refresh_home() so the widgets catch up with the store. Prompts are not answered by hand:
 * prompts.choices holds the button index to return and prompts.shown keeps what was asked, so an
 * empty list proves silence.
 */
#include "ui/pages/home_page.h"
#include "pages_fixture.h"
#include "ui/pages/monitor_page.h"

#include <QFrame>
#include <QLabel>

namespace tellvane {
namespace {

using testing::PagesTest;

class HomeTest : public PagesTest {
  protected:
    HomePage& page() { return window->home(); }
    // isVisibleTo() tells whether the bar would show if the window were shown, so the answer does
    // not depend on the window being on screen.
    bool bar_shown() { return page().resume_bar->isVisibleTo(window.get()); }
};

TEST_F(HomeTest, WithNothingSavedTheBarIsHiddenAndTheSummaryHasThreeLines) {
    make();
    EXPECT_FALSE(bar_shown());
    EXPECT_EQ(page().summary->text(),
              "Skrzynka: jeszcze niepołączona\nZapisane kampanie: 0\nWykluczenia: 0");
    // The startup offer stays silent with nothing to resume, while an explicit resume says so; the
    // single recorded line covers both calls.
    page().offer_unfinished_on_startup();
    page().resume_latest_campaign();
    EXPECT_EQ(prompts.lines(),
              QStringList({"information|Tellvane|Nie ma niedokończonej kampanii."}));
}

TEST_F(HomeTest, FinishedWorkIsNotUnfinished) {
    make();
    // None of these five states leaves work to do, so even a paused campaign does not count as
    // unfinished.
    campaign({"sent", "failed", "excluded", "duplicate", "invalid"}, "paused");
    campaign({"sent"}, "completed");
    window->refresh_home();
    EXPECT_FALSE(bar_shown());
    // Two line breaks make three lines: the fourth, counting unfinished campaigns, is left out
    // when there are none.
    EXPECT_EQ(page().summary->text().count('\n'), 2);
    page().offer_unfinished_on_startup();
    EXPECT_TRUE(prompts.shown.empty());
}

// The user stopped it: the home page keeps it at hand, but a start does not ask about it again,
// unless a message of it has an outcome only the user can tell.
TEST_F(HomeTest, AStoppedCampaignIsNotOfferedAtEveryStart) {
    make();
    campaign({"pending"}, "stopped", "Zatrzymana");
    window->refresh_home();
    EXPECT_TRUE(bar_shown());
    page().offer_unfinished_on_startup();
    EXPECT_TRUE(prompts.shown.empty());

    campaign({"uncertain"}, "stopped", "Niepewna");
    // A second make() stands for another start of the program, with the offer not yet made.
    make();
    page().offer_unfinished_on_startup();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_TRUE(prompts.shown[0].informative.startsWith("Niepewna\n"));
}

TEST_F(HomeTest, TheBarConcernsTheNewestAndTheSummaryCountsThemAll) {
    store.set("account", testing::smtp_account());
    store.suppress("a@example.com");
    make();
    campaign({"pending"}, "stopped", "Starsza");
    campaign({"sent", "pending", "retry", "failed"}, "paused", "Najnowsza");
    // Added last but completed, so the bar must pass over it and pick "Najnowsza".
    campaign({"sent"}, "completed", "Gotowa");
    window->refresh_home();

    EXPECT_TRUE(bar_shown());
    EXPECT_EQ(page().summary->text(), "Skrzynka: " + testing::SENDER +
                                          "\nZapisane kampanie: 3\nWykluczenia: 1\n"
                                          "Niedokończone kampanie: 2");
    // Of four messages one is sent; pending and retry make the two remaining, and failed counts in
    // neither figure.
    EXPECT_EQ(page().resume_text->text(),
              "Niedokończona: Najnowsza • Wysłano: 1 / 4 • Pozostało: 2");
    EXPECT_EQ(page().resume_bar->toolTip(),
              "Najnowsza\nSkrzynka: " + testing::SENDER + "\nStan: Wstrzymana");
    EXPECT_EQ(page().resume_button->text(), "Wznów");
    EXPECT_TRUE(page().resume_button->isEnabled());

    page().resume_button->click();
    EXPECT_EQ(window->current_page(), "monitor");
    EXPECT_EQ(state_of(page().latest_unfinished->campaign.id), "running");
    // The button's label follows the campaign's state at refresh: now that it is running, there is
    // nothing to resume, only to open.
    window->refresh_home();
    EXPECT_EQ(page().resume_button->text(), "Otwórz");
    EXPECT_TRUE(prompts.shown.empty()) << prompts.lines().join('\n').toStdString();
}

TEST_F(HomeTest, AnUnknownOutcomeSendsTheUserToTheHistory) {
    make();
    campaign({"sent", "uncertain"}, "paused", "Niepewna");
    window->refresh_home();
    EXPECT_TRUE(page().resume_text->text().endsWith(" • Niepewne: 1"));
    EXPECT_EQ(page().resume_button->text(), "Sprawdź historię");
    EXPECT_FALSE(page().resume_button->isEnabled());

    page().offer_unfinished_on_startup();
    ASSERT_EQ(prompts.shown.size(), 1u);
    // The resume choice is absent here, so index 0 means the details, unlike in the three-button
    // offer.
    EXPECT_EQ(prompts.shown[0].buttons, QStringList({"Otwórz szczegóły", "Później"}));
}

TEST_F(HomeTest, TheStartupOfferIsMadeOnceAndEachButtonDoesItsPart) {
    make();
    const qint64 cid = campaign({"sent", "pending"}, "paused", "Jesień");
    prompts.choices = {1};
    page().offer_unfinished_on_startup();
    window->refresh_home();
    // The second call must add no prompt, even though the campaign is still paused and unfinished.
    page().offer_unfinished_on_startup();
    ASSERT_EQ(prompts.shown.size(), 1u);
    const Shown& offer = prompts.shown[0];
    EXPECT_EQ(offer.line(), "choice|Niedokończona kampania|Masz niedokończoną kampanię.");
    EXPECT_EQ(offer.informative,
              "Jesień\nWysłano: 1 / 2\nPozostało: 1\n\nMożesz kontynuować tę "
              "samą kolejkę bez ponownego tworzenia kampanii.");
    EXPECT_EQ(offer.buttons, QStringList({"Wznów kampanię", "Otwórz szczegóły", "Później"}));
    EXPECT_EQ(window->current_page(), "monitor");  // "Otwórz szczegóły"
    EXPECT_EQ(state_of(cid), "paused");

    struct Case {
        int choice;
        const char* page;
        const char* state;
    };
    // Choices index the three buttons; -1 matches none of them and must act like "Później",
    // leaving page and state alone.
    const Case cases[] = {{0, "monitor", "running"}, {2, "home", "paused"}, {-1, "home", "paused"}};
    for (const Case& c : cases) {
        // Choice 0 leaves the campaign running, so each case starts again from paused, on the home
        // page and with the once-only flag cleared.
        sql(QString("UPDATE campaigns SET state = 'paused' WHERE id = %1").arg(cid));
        window->show_page("home");
        page().startup_offer_done = false;
        prompts.choices = {c.choice};
        page().offer_unfinished_on_startup();
        EXPECT_EQ(window->current_page(), c.page) << c.choice;
        EXPECT_EQ(state_of(cid), c.state) << c.choice;
    }
}

TEST_F(HomeTest, NoOfferWhileTheWindowCloses) {
    make();
    campaign({"pending"});
    window->closing = true;
    page().offer_unfinished_on_startup();
    EXPECT_TRUE(prompts.shown.empty());
    window->closing = false;
}

}  // namespace
}  // namespace tellvane
