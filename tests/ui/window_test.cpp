/*
 * Drives the real main window over a temporary store, a synthetic vault and a worker that cannot
 * send, with scripted prompts in place of message boxes. Jobs run in the background, but their
 * results reach callbacks only in tick(), which the tests call by hand after the jobs have ended.
 * Closing is followed through the same ticks, since a window waits for a live job or worker before
 * it hides. Appearance and placement are checked by storing a setting or a place first and then
 * building a window that reads it.
 */
#include "ui/window.h"
#include "core/errors.h"
#include "security/security_error.h"
#include "security/synthetic_vault.h"
#include "sending/worker.h"
#include "storage/store.h"
#include "testsupport/temp_home.h"
#include "ui/pages/home_page.h"
#include "ui/scripted_prompts.h"
#include "ui/theme/color_scheme.h"
#include "ui/theme/dark.h"
#include "ui/theme/style.h"
#include "ui/window_placement.h"
#include "ui_app.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace tellvane {
namespace {

using testing::ui_app;
using testing::wait_until;

// The order matters: an entry's index is compared with the index of its page in the window's
// stack.
const QStringList PAGE_KEYS{"home",    "wizard",   "campaigns", "monitor",
                            "history", "suppress", "settings",  "help"};

// Every test gets a fresh store and worker, but the application object and its palette outlive the
// test, so a test that changes the palette must set it back.
class WindowTest : public ::testing::Test {
  protected:
    WindowTest() { ui_app(); }

    // The window is built on the worker and store, so it goes first. The worker is then told to
    // exit and given up to ten seconds, before the members it was built with are destroyed.
    ~WindowTest() override {
        window.reset();
        worker.exit_event.set();
        worker.join(std::chrono::seconds(10));
    }

    // The timer is stopped so that each test decides when a tick happens.
    Window& make(bool start_worker = false) {
        // On a repeated call the new window is built before the assignment destroys the old one,
        // so both exist for a moment. A reference returned by an earlier call dangles afterwards.
        window = std::make_unique<Window>(store, vault, worker, home.file("resources"),
                                          start_worker, WindowSeams{&prompts, &scheme});
        window->timer->stop();
        window->show();
        return *window;
    }

    // Shown boxes and callbacks in the order they happened.
    QStringList& log() {
        // The boxes go into the same list that tests append their callback lines to, which is what
        // makes their relative order comparable. Only boxes shown after this call are recorded.
        prompts.on_show = [this](const Shown& item) { events << item.line(); };
        return events;
    }

    // Ended jobs stay in the list until a tick takes them, so true does not mean the list is
    // empty. With no jobs at all the answer is also true.
    bool jobs_ended() const {
        return std::all_of(window->jobs.begin(), window->jobs.end(),
                           [](const Job& job) { return job.ended(); });
    }

    // A timeout leaves only this helper, without the tick; the calling test carries on with its
    // next line.
    void tick_after_jobs() {
        ASSERT_TRUE(wait_until([this] { return jobs_ended(); }));
        window->tick();
    }

    // Declaration order is needed here: the store's path comes from home, and the worker is built
    // from the store and vault. Destruction runs in reverse, so the store goes before the
    // temporary folder.
    testing::TempHome home;
    Store store{home.file("data/campaigns.sqlite3")};
    SyntheticVault vault;
    Worker worker{store, vault, [](const Json&, CredentialStore&, const Record&) -> QString {
                      throw std::logic_error("tests send nothing");
                  }};
    ScriptedPrompts prompts;
    FixedColorScheme scheme{SystemScheme::light};
    QStringList events;
    std::unique_ptr<Window> window;
};

TEST_F(WindowTest, PagesStandInStackOrderAndTheFramePlacesFiveHelpLinks) {
    Window& w = make();
    EXPECT_EQ(w.windowTitle(), "Tellvane");
    EXPECT_EQ(w.minimumSize(), MINIMUM_WINDOW_SIZE);
    ASSERT_EQ(w.stack->count(), PAGE_KEYS.size());
    for (int i = 0; i < PAGE_KEYS.size(); ++i) {
        const QString& key = PAGE_KEYS[i];
        QWidget* page = w.stack->widget(i);
        EXPECT_EQ(w.pages.value(key), page) << key.toStdString();
        const bool scrolls = key == "home" || key == "help";
        EXPECT_EQ(qobject_cast<QScrollArea*>(page) != nullptr, scrolls) << key.toStdString();
        // Only the frame's own help link beside the title counts: the pages add help links of
        // their own inside their content, never in the page's heading.
        auto* content = page->objectName() == "page" ? page : page->findChild<QWidget*>("page");
        // Stops the test here, as the layout lookup below would dereference a null pointer.
        ASSERT_NE(content, nullptr) << key.toStdString();
        int links = 0;
        // When the first item of the content is a widget and not a nested layout, this is null and
        // the count stays 0.
        if (QLayout* heading = content->layout()->itemAt(0)->layout())
            for (int item = 0; item < heading->count(); ++item)
                if (auto* b = qobject_cast<QPushButton*>(heading->itemAt(item)->widget()))
                    links += b->objectName() == "link" && b->text() == "Otwórz Centrum pomocy";
        // Three of the eight pages are excepted, which leaves the five links of the test's name.
        const bool framed = key != "wizard" && key != "settings" && key != "help";
        EXPECT_EQ(links, framed ? 1 : 0) << key.toStdString();
    }
    EXPECT_EQ(w.current_page(), "home");
    EXPECT_TRUE(w.navbuttons.value("home")->isChecked());
    EXPECT_EQ(w.statusBar()->currentMessage(), "Gotowy");
}

TEST_F(WindowTest, WizardAndMonitorLeaveEveryNavigationButtonUnchecked) {
    Window& w = make();
    for (const char* key : {"wizard", "monitor"}) {
        w.show_page(key);
        EXPECT_EQ(w.current_page(), key);
        for (QPushButton* b : w.navbuttons)
            EXPECT_FALSE(b->isChecked()) << key << " " << b->text().toStdString();
    }
    QPushButton* history = w.navbuttons.value("history");
    // A plain checkable button toggles on each click, so the second click would uncheck it unless
    // the window keeps the state in step with the page.
    history->click();
    history->click();  // the page already shown: the button stays checked
    EXPECT_TRUE(history->isChecked());
    EXPECT_EQ(w.current_page(), "history");
    EXPECT_FALSE(w.navbuttons.value("home")->isChecked());
}

TEST_F(WindowTest, AccountBadgeFollowsTheStoredAccount) {
    // Stored before the window is built: the badge must be right from the start, with no tick in
    // between.
    store.set("account", Json{{"kind", "smtp"}, {"email", "ala@example.com"}});
    Window& w = make();
    EXPECT_EQ(w.account_badge->text(), "Poczta połączona");
    EXPECT_EQ(w.account_badge->toolTip(), "ala@example.com");
}

TEST_F(WindowTest, HelpMapThatIsNoObjectIsTreatedAsMissing) {
    const Json fallback = {{"root", "help/pdf"}, {"screens", Json::object()}};
    struct Case {
        const char* content;  // null: no file at all
        Json manifest;
    };
    // An array, broken JSON and a bare string give the same fallback as no file. A valid object is
    // taken as it stands: the last case has no "screens", and none is added.
    const Case cases[] = {
        {nullptr, fallback},
        {"[{\"root\": \"docs\"}]", fallback},
        {"{\"root\": ", fallback},
        {"\"help\"", fallback},
        {"{\"root\": \"docs\"}", Json{{"root", "docs"}}},
    };
    for (const Case& c : cases) {
        const QString folder = home.file("resources");
        // Clears the previous round's file, so that the case without content really finds none.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        if (c.content) {
            // The file object lives only in this block, so it is closed and its content flushed
            // before make() reads the folder.
            QFile file(QDir(folder).filePath("help_map.json"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
        EXPECT_EQ(make().help_manifest, c.manifest) << (c.content ? c.content : "(missing)");
    }
}

TEST_F(WindowTest, StatusMessageLastsOneTick) {
    Window& w = make();
    w.statusBar()->showMessage("Wersja robocza zapisana.");
    // The worker's note is the resting status; the tick replaces the earlier message with it.
    worker.note.set("Oczekiwanie na harmonogram lub limit wysyłki.");
    w.tick();
    EXPECT_EQ(w.statusBar()->currentMessage(), "Oczekiwanie na harmonogram lub limit wysyłki.");

    std::atomic<bool> release{false};
    // The job loops on a local flag held by reference, so it has to be released and ended before
    // this test returns. Until then the status goes from the job's own label to the general
    // running text at the first tick.
    w.run_job("Sprawdzam połączenie…", [&] {
        while (!release)
            QThread::msleep(2);
    });
    EXPECT_EQ(w.statusBar()->currentMessage(), "Sprawdzam połączenie…");
    w.tick();
    EXPECT_EQ(w.statusBar()->currentMessage(), JOB_RUNNING_STATUS);
    release = true;
    tick_after_jobs();
    EXPECT_EQ(w.statusBar()->currentMessage(), "Oczekiwanie na harmonogram lub limit wysyłki.");
    EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(WindowTest, FailedJobRunsItsCallbackThenShowsTheMessage) {
    struct Case {
        const char* name;
        std::function<void()> task;
        bool with_callback;
        QString message;
    };
    // The first four kinds carry text meant for the user and keep it; the last three are replaced
    // by the general message. The callback gets the same text as the box: "file" gives "failed:"
    // and then the warning, both with JOB_FAILURE_MESSAGE.
    const Case cases[] = {
        {"validation", [] { throw ValidationError("Podaj adres."); }, true, "Podaj adres."},
        {"send", [] { throw SendError("retry", "Serwer zajęty."); }, false, "Serwer zajęty."},
        {"runtime", [] { throw RuntimeError("Brak zgody."); }, true, "Brak zgody."},
        {"security",
         [] { throw SecurityError(SecurityError::Kind::runtime, "Nie można odczytać."); }, false,
         "Nie można odczytać."},
        // A file-system failure is not a job's to explain: its own message could mislead.
        {"file", [] { throw FileError("Brak pliku."); }, true, JOB_FAILURE_MESSAGE},
        {"database", [] { throw DatabaseError(5, "database is locked"); }, false,
         JOB_FAILURE_MESSAGE},
        {"other", [] { throw std::logic_error("boom"); }, false, JOB_FAILURE_MESSAGE},
    };
    Window& w = make();
    QStringList& happened = log();
    for (const Case& c : cases) {
        happened.clear();
        JobFailed failed;
        if (c.with_callback)
            failed = [&](const QString& message) { happened << "failed:" + message; };
        // The null argument is the done callback. Without a failure callback, an empty one is
        // passed and only the box is expected.
        w.run_job("Test", c.task, nullptr, failed);
        tick_after_jobs();
        QStringList expected;
        if (c.with_callback)
            expected << "failed:" + c.message;
        expected << "warning|Sprawdź dane|" + c.message;
        EXPECT_EQ(happened, expected) << c.name;
    }
}

TEST_F(WindowTest, GuardShowsItsOwnKindsAndPassesTheRestOn) {
    Window& w = make();
    // A task with a value gives an optional holding it, empty after a reported error; a task
    // without one gives true or false.
    EXPECT_EQ(w.guard([] { return 4; }), std::optional<int>(4));
    // Unlike in a job, a file error keeps its own text here.
    EXPECT_EQ(w.guard([]() -> int { throw FileError("Nie można odczytać pliku CSV."); }),
              std::nullopt);
    EXPECT_FALSE(w.guard([] { throw ValidationError("Zła nazwa."); }));
    EXPECT_FALSE(w.guard([] { throw RuntimeError("Brak konta."); }));
    EXPECT_TRUE(w.guard([] {}));
    EXPECT_EQ(prompts.lines(),
              QStringList({"warning|Sprawdź dane|Nie można odczytać pliku CSV.",
                           "warning|Sprawdź dane|Zła nazwa.", "warning|Sprawdź dane|Brak konta."}));
    // These two kinds are not guard's to show: they reach the caller, and the count below stays at
    // the three boxes already listed.
    EXPECT_THROW(w.guard([] { throw SendError("failed", "x"); }), SendError);
    EXPECT_THROW(w.guard([] { throw DatabaseError(11, "malformed"); }), DatabaseError);
    EXPECT_EQ(prompts.shown.size(), 3u);
}

TEST_F(WindowTest, FailingDoneCallbackIsReportedAndLaterResultsStillArrive) {
    Window& w = make();
    QStringList& happened = log();
    // Each job ends before the next starts, so the queue holds them in this order.
    auto queued = [this](auto&&... job) {
        window->run_job(std::forward<decltype(job)>(job)...);
        ASSERT_TRUE(wait_until([this] { return jobs_ended(); }));
    };
    queued(
        "a", [] { return 1; }, [](int) { throw std::runtime_error("disk full"); });
    queued(
        "b", [] { return QString("druga"); },
        [&](const QString& value) { happened << "done:" + value; });
    queued("c", [] { return 3; });  // no callback: nothing to show
    queued(
        "d", [] {}, [&] { happened << "done:void"; });
    // One tick delivers all four results. The exception from the callback of "a" becomes a warning
    // and must not keep "b" and "d" from theirs.
    w.tick();
    EXPECT_EQ(happened, QStringList({"warning|Sprawdź dane|" + DONE_CALLBACK_FAILURE_MESSAGE,
                                     "done:druga", "done:void"}));
    EXPECT_TRUE(w.jobs.empty());
}

TEST_F(WindowTest, ClosingWhileIdleAsksNothingAndClosesOnceTheWorkerHasEnded) {
    Window& w = make(true);
    ASSERT_TRUE(worker.is_alive());
    // The start-up offer follows the worker's start.
    EXPECT_TRUE(wait_until([&] { return w.home().startup_offer_done; }));
    // Closing an idle window with a live worker only begins here: the exit event is set and the
    // content disabled, while hiding waits for the thread to end.
    w.close();
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_TRUE(w.closing);
    EXPECT_TRUE(worker.exit_event.is_set());
    EXPECT_FALSE(w.centralWidget()->isEnabled());
    ASSERT_TRUE(wait_until([&] { return !worker.is_alive(); }));
    // The worker may already have ended inside the close itself; otherwise one tick closes.
    if (w.isVisible()) {
        EXPECT_EQ(w.statusBar()->currentMessage(), CLOSING_STATUS);
        w.tick();
    }
    EXPECT_FALSE(w.isVisible());
}

TEST_F(WindowTest, ClosingWaitsForARunningJobAndDropsItsResult) {
    Window& w = make();
    std::atomic<bool> release{false};
    bool done_ran = false;
    w.run_job(
        "Czekam na logowanie Google…",
        [&] {
            while (!release)
                QThread::msleep(2);
            return 1;
        },
        [&](int) { done_ran = true; });

    // The answer must be queued before close(), which asks the question during the call.
    prompts.questions.push_back(true);
    w.close();
    EXPECT_EQ(prompts.lines(), QStringList("question|Potwierdź|" + CLOSE_QUESTION));
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.centralWidget()->isEnabled());
    EXPECT_EQ(w.statusBar()->currentMessage(), CLOSING_STATUS);
    w.tick();
    w.close();  // refused while the job lives, and asked no second time
    EXPECT_TRUE(w.isVisible());

    release = true;
    // The tick that finds the job ended completes the close and drops the value 1 without calling
    // the done callback.
    tick_after_jobs();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(done_ran);
    EXPECT_EQ(prompts.shown.size(), 1u);
}

TEST_F(WindowTest, DecliningTheCloseQuestionLeavesTheCampaignRunning) {
    // A running campaign with nothing queued is enough for the close to ask, even with no job and
    // no worker thread.
    store.connect(false, [](sqlite::Connection& c) {
        c.exec(
            "INSERT INTO campaigns(name, account, schedule, state, created) "
            "VALUES('Jesień', '{}', '{}', 'running', 1)");
    });
    Window& w = make();
    // While the question is open the worker starts nothing: a step would otherwise find the
    // empty queue and complete the campaign.
    prompts.on_show = [&](const Shown&) { worker.step(); };
    w.close();
    // Removed so that the second close is not accompanied by a worker step.
    prompts.on_show = nullptr;
    EXPECT_EQ(prompts.lines(), QStringList("question|Potwierdź|" + CLOSE_QUESTION));
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.closing);
    EXPECT_TRUE(w.centralWidget()->isEnabled());
    ASSERT_TRUE(store.active());
    EXPECT_EQ(store.campaign(*store.active()).state, "running");

    prompts.questions.push_back(true);
    w.close();  // no worker thread and no job: accepted at once
    EXPECT_FALSE(w.isVisible());
    // An accepted close leaves the campaign no longer active and records the reason in its note.
    EXPECT_EQ(store.active(), std::nullopt);
    EXPECT_EQ(store.campaigns().front().note, WORKER_SHUTDOWN_NOTE);
}

TEST_F(WindowTest, WithoutTheWorkerThereIsNoOfferAndTheCloseIsImmediate) {
    Window& w = make(false);
    EXPECT_FALSE(worker.is_alive());
    // Proving that nothing happens takes the full 700 ms on each passing run.
    EXPECT_FALSE(
        wait_until([&] { return w.home().startup_offer_done; }, std::chrono::milliseconds(700)));
    w.close();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(prompts.shown.empty());
}

// Closing remembers where the window stood, and the next start shows it there, made to fit
// the screen (the test's screen is narrower than the window was).
TEST_F(WindowTest, OpensWhereTheLastCloseLeftItWithinTheScreen) {
    Window& w = make();
    const QRect left(40, 60, 1010, 530);
    w.setGeometry(left);
    w.close();
    ASSERT_FALSE(w.isVisible());
    // Closing writes the place under "window", so it can be read back before any second window
    // exists.
    EXPECT_EQ(WindowPlace::from_json(store.get("window")), (WindowPlace{left, false}));

    // Built directly because make() would call show(), while show_on_screen() is what applies the
    // stored place. The assignment destroys the first window, so w must not be used from here on.
    window = std::make_unique<Window>(store, vault, worker, home.file("resources"), false,
                                      WindowSeams{&prompts, &scheme});
    window->show_on_screen();
    const QRect shown = window->geometry();
    // The stored top and height are expected unchanged; left and width may be adjusted to the
    // screen, so they are covered only by the containment check below.
    EXPECT_EQ(shown.top(), left.top());
    EXPECT_EQ(shown.height(), left.height());
    EXPECT_TRUE(window->screen()->availableGeometry().contains(shown)) << shown.width();
    EXPECT_FALSE(window->isMaximized());
}

TEST_F(WindowTest, FollowsTheSystemSchemeOnlyUnderTheSystemSetting) {
    struct Case {
        const char* setting;  // null: never chosen
        bool dark_under_dark_system;
        bool dark_after_switch_to_light;
    };
    // The unset case has to come first: the store is shared by the rounds and a theme, once
    // written, is never removed.
    const Case cases[] = {
        {nullptr, true, false},
        {"system", true, false},
        {"light", false, false},
        {"dark", true, true},
    };
    const QString dark = dark_stylesheet(STYLE);
    for (const Case& c : cases) {
        const std::string name = c.setting ? c.setting : "(absent)";
        if (c.setting)
            store.set("theme", c.setting);
        scheme.set(SystemScheme::dark);
        Window& w = make();
        EXPECT_EQ(w.styleSheet(), c.dark_under_dark_system ? dark : STYLE) << name;
        // The switch reaches a window that is already open, and its style must follow without a
        // tick. Under "light" and "dark" the same signal must change nothing.
        scheme.set(SystemScheme::light);
        EXPECT_EQ(w.styleSheet(), c.dark_after_switch_to_light ? dark : STYLE) << name;
        EXPECT_EQ(QApplication::palette().color(QPalette::Window).name() == "#171a1f",
                  c.dark_after_switch_to_light)
            << name;
    }
    // The last case leaves the application's dark palette in place, which would carry over into
    // later tests.
    set_palette(false);
}

// Saves what the frame looks like for a person to review, and checks that the variant reached
// the widgets: the navigation column and the page background are painted in its colours.
TEST_F(WindowTest, GrabsOfTheFrameInLightAndDark) {
    // Falls back to the current directory when the variable is not set.
    const QString folder = QDir(qEnvironmentVariable("TELLVANE_BINARY_DIR", QDir::currentPath()))
                               .filePath("test-output/ui");
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Case {
        const char* theme;
        const char* nav;
        const char* page;
    };
    const Case cases[] = {{"light", "#eef1f5", "#f6f7f9"}, {"dark", "#1c2128", "#171a1f"}};
    for (const Case& c : cases) {
        store.set("theme", c.theme);
        Window& w = make();
        // The size is fixed because the two points sampled below assume it: (100, 560) in the
        // navigation column and (1300, 700) on the page background.
        w.resize(1366, 768);
        // Lets the pending resize and layout events run before the picture is taken.
        QApplication::processEvents();
        const QImage image = w.grab().toImage();
        ASSERT_FALSE(image.isNull());
        const QString path = QDir(folder).filePath(QString("window_%1.png").arg(c.theme));
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        // The image is in device pixels while the points are in window units: at a ratio of 2,
        // (100, 560) is read at (200, 1120).
        const qreal scale = image.devicePixelRatio();
        EXPECT_EQ(image.pixelColor(QPoint(100, 560) * scale).name(), c.nav) << c.theme;
        EXPECT_EQ(image.pixelColor(QPoint(1300, 700) * scale).name(), c.page) << c.theme;
    }
    // The dark round comes last, so the light palette has to be put back for later tests.
    set_palette(false);
}

}  // namespace
}  // namespace tellvane
