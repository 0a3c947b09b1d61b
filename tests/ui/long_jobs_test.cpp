// The wizard's long work in background jobs: the status bar follows it, and its cancel leaves
// the draft and the store as they were. Small lists take the jobs' path here because the
// wizard's thresholds are lowered; each job is held at its first step while the test looks.
#include "job_gate.h"
#include "wizard_fixture.h"

#include "ui/pages/monitor_page.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <functional>

namespace tellvane {
namespace {

const Json SMTP = {{"kind", "smtp"}, {"email", "nadawca@example.com"}, {"vault_key", "smtp:x"}};

using testing::Gate;

class LongJobs : public testing::WizardFixture {
  protected:
    void SetUp() override {
        make();
        window->resize(1024, 720);
        window->show_page("wizard");
        load_contacts_and_template();
        window->set_account(SMTP);
        wizard().background_bytes = 0;
        wizard().background_rows = 0;
    }
    // The status bar's part for long jobs: its text, whether the bar shows.
    QLabel* job_label() const { return window->job_label; }
    bool panel_shown() const { return window->job_panel->isVisible(); }
};

TEST_F(LongJobs, CancelStopsTheJobAndLeavesDraftAndStoreAsTheyWere) {
    const QString longer = write("dluzsza.csv",
                                 "email,subject,name\n"
                                 "a@example.com,Temat,A\n"
                                 "b@example.com,Temat,B\n"
                                 "c@example.com,Temat,C\n"
                                 "d@example.com,Temat,D\n");
    struct Case {
        const char* name;
        long long held_total;  // the held job's length: 2 steps a rendered row, 1 a stored one
        QString description;
        std::function<void()> start;
    };
    const std::vector<Case> cases = {
        {"import", 8, IMPORT_DESCRIPTION,
         [&] {
             prompts.files.push_back(longer);
             button_in(wizard_page(), "Wybierz CSV")->click();
         }},
        {"render", 6, RENDER_DESCRIPTION, [&] { wizard().step(3); }},
        {"create", 3, CREATE_DESCRIPTION,
         [&] {
             wizard().approval->setChecked(true);
             prompts.questions.push_back(true);
             wizard().launch_button->click();
         }},
    };
    const Json draft = store.get("draft");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wizard().step(2);
        finish_jobs();
        Gate gate(c.held_total);
        window->job_steps = gate.hook();
        c.start();
        // The panel may still say how the previous case ended.
        ASSERT_TRUE(testing::wait_until([&] {
            return gate.reached() && panel_shown() && job_label()->text().startsWith(c.description);
        })) << job_label()->text().toStdString();
        EXPECT_TRUE(window->job_bar->isVisible());
        testing::save_grab(*window, QStringLiteral("long_job_%1_1024x720").arg(c.name));
        window->cancel_job_button->click();
        EXPECT_EQ(job_label()->text(), CANCELLING_STATUS);
        gate.open();
        finish_jobs();
        window->job_steps = {};

        EXPECT_EQ(job_label()->text(), CANCELLED_STATUS);
        EXPECT_FALSE(window->job_bar->isVisible());
        EXPECT_EQ(wizard().rows.size(), 3u);  // the list read before, not the cancelled one
        EXPECT_EQ(store.get("draft")["rows"], draft["rows"]);
        EXPECT_TRUE(store.campaigns().empty());
        EXPECT_FALSE(window->monitor().current_campaign.has_value());
        EXPECT_TRUE(wizard().launch_button->isEnabled());
        EXPECT_FALSE(wizard().importing());
        EXPECT_FALSE(wizard().launching());
    }
    // Nothing but the user's own choices went by: no box, no failure.
    EXPECT_EQ(shown().filter("warning|").size(), 0) << shown().join('\n').toStdString();

    // The next launch, left alone, goes through whole.
    wizard().step(3);
    finish_jobs();
    wizard().approval->setChecked(true);
    prompts.questions.push_back(true);
    wizard().launch_button->click();
    finish_jobs();
    ASSERT_EQ(store.campaigns().size(), 1u);
    EXPECT_EQ(store.messages(store.campaigns()[0].id).size(), 3u);
    EXPECT_EQ(window->monitor().current_campaign, store.campaigns()[0].id);
}

}  // namespace
}  // namespace tellvane
