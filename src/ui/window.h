#pragma once

#include "core/json.h"
#include "ui/frame/failure.h"
#include "ui/frame/jobs.h"

#include <QHash>
#include <QMainWindow>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

class QHBoxLayout;
class QLabel;
class QMargins;
class QProgressBar;
class QPushButton;
class QScreen;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace tellvane {

struct AccountSeams;
class CampaignsPage;
class ColorSchemeSource;
class HelpPage;
class HistoryPage;
class HomePage;
class InboxWorker;
class MonitorPage;
class Prompts;
class SettingsPage;
class Store;
class SuppressPage;
class Vault;
class WizardPage;
class Worker;

inline const QString CLOSE_QUESTION = QStringLiteral(
    "Wstrzymać pracę i zamknąć aplikację? Poczekamy na zapis wyniku rozpoczętej operacji. "
    "Kampanię wznowisz po ponownym otwarciu.");
inline const QString CLOSING_STATUS =
    QStringLiteral("Zamykanie: czekam na zakończenie operacji i zapis historii…");
inline const QString JOB_RUNNING_STATUS = QStringLiteral("Operacja w tle…");
inline const QString CANCEL_JOB_CAPTION = QStringLiteral("Anuluj");
inline const QString CANCELLING_STATUS = QStringLiteral("Przerywam…");
inline const QString CANCELLED_STATUS = QStringLiteral("Przerwano. Nic nie zostało zapisane.");
// What the status bar says beside a long job's bar: its description and, once its length is
// known, the share done ("Przygotowuję wiadomości… 25%").
QString job_progress_text(const QString& description, long long done, long long total);
inline const QString DONE_CALLBACK_FAILURE_MESSAGE = QStringLiteral(
    "Operacja zakończyła się, ale nie udało się zapisać jej wyniku. Sprawdź folder danych i "
    "połącz konto ponownie.");

// What a test or the self-check replaces; null means the real thing.
struct WindowSeams {
    Prompts* prompts = nullptr;
    ColorSchemeSource* color_scheme = nullptr;
};

// The frame: navigation column, page stack and status bar, the three boxes every page speaks
// through, background jobs, the 500 ms tick and the orderly close. The pages are separate
// classes built by the frame; each holds a reference to it. Its parts live in ui/frame/:
// window.cpp (construction and page wiring), navigation.cpp, job_queue.cpp (jobs and the
// status bar's job panel; jobs.h is their thread side, failure.h what they and guard say) and
// tick.cpp (the tick and the close).
class Window : public QMainWindow {
    Q_OBJECT
  public:
    // The store, vault and worker belong to start-up and outlive the window. With
    // `start_worker` the worker thread starts at the end of construction and unfinished
    // campaigns are offered shortly after.
    Window(const Store& store, Vault& vault, Worker& worker, QString resources,
           bool start_worker = true, WindowSeams seams = {});
    ~Window() override;

    const Store& store;
    Vault& vault;
    Worker& worker;
    // The thread that reads what comes back to the mailboxes; start-up sets it, and a window
    // without one (the self-check, most tests) shows what is stored and reads nothing.
    InboxWorker* inbox = nullptr;
    const QString resources;
    const Json help_manifest;
    const std::shared_ptr<JobEvents> events = std::make_shared<JobEvents>();
    std::vector<Job> jobs;
    bool closing = false;
    Json account = Json::object();  // the connected descriptor; empty when none
    QPushButton* new_campaign_button = nullptr;
    QHash<QString, QPushButton*> navbuttons;
    QHash<QString, QWidget*> pages;
    QStackedWidget* stack = nullptr;
    QLabel* account_badge = nullptr;
    // The account texts of the settings page and the wizard, kept current by refresh_account.
    QLabel* settings_account = nullptr;
    QLabel* wizard_account = nullptr;
    // Where sign-ins and account checks reach out to; none means the real providers and the
    // system browser. Tests point them at local peers.
    std::shared_ptr<AccountSeams> account_seams;
    QTimer* timer = nullptr;
    int refresh_counter = 0;
    // How long the worker's last word stays in the status bar once no campaign runs: a test's
    // outcome or a paused campaign's note is news for a while, not for the rest of the day.
    std::chrono::milliseconds note_lasts{10000};
    // While jobs run, results are taken and progress shown every 50 ms, not only at a tick.
    QTimer* job_timer = nullptr;
    // The status bar's part for the newest long job: what it does, how far, and its cancel.
    QWidget* job_panel = nullptr;
    QLabel* job_label = nullptr;
    QProgressBar* job_bar = nullptr;
    QPushButton* cancel_job_button = nullptr;
    // The status bar's part for the reading of the mailboxes: a failure or a long reading.
    QLabel* inbox_status = nullptr;
    // Called on a long job's thread after each of its steps; tests hold a job there.
    std::function<void(const Progress&)> job_steps;

    HomePage& home() const { return *home_; }
    WizardPage& wizard() const { return *wizard_; }
    CampaignsPage& campaigns() const { return *campaigns_; }
    MonitorPage& monitor() const { return *monitor_; }
    HistoryPage& history() const { return *history_; }
    SuppressPage& suppress() const { return *suppress_; }
    SettingsPage& settings() const { return *settings_; }
    HelpPage& help() const { return *help_; }
    Prompts& prompts() const { return *prompts_; }
    ColorSchemeSource& color_scheme() const { return *color_scheme_; }

    // Creates the page `key` on the stack and returns the layout the caller fills. With
    // `scroll` the page scrolls vertically and its content keeps its minimum height.
    QVBoxLayout* page(const QString& key, const QString& title, const QString& subtitle = {},
                      bool scroll = false);
    void show_page(const QString& key);
    // The row of page `key`'s title, for controls that belong beside it.
    QHBoxLayout* heading(const QString& key) const;
    // Shows the window where the user left it, on a screen that still holds it, or else as
    // large as the screen allows; it may never be made larger than that screen's free area.
    void show_on_screen();
    // The key of the page shown; empty before the first show_page.
    QString current_page() const;

    void info(const QString& text);
    void error(const QString& text);
    bool confirm(const QString& text);

    // Runs `action` now, on this thread. Validation, file-system and runtime failures are shown
    // with `error` and give nothing (false for an action without a result); other failures
    // pass on to the caller, whose button or timer contains them.
    template <class Action>
    auto guard(Action&& action);

    // Runs `task` on a background thread; `done` (given the task's result, if any) or
    // `failed` (given the message, before it is shown) then run here, at a later tick.
    // `task` must not touch a widget.
    template <class Task, class Done = std::nullptr_t>
    void run_job(const QString& description, Task task, Done done = nullptr, JobFailed failed = {});

    // Runs `task(progress)` on a background thread like run_job, for long work the user
    // started: the status bar shows its progress and a cancel button. `done` gets the task's
    // result; `failed` gets a failure's message before it is shown, or, after a cancel (the task
    // threw Cancelled), CANCELLED_STATUS and no box. A failure says what `guard` would have
    // said. The returned progress is the job's own: cancel it to stop the job.
    template <class Task, class Done>
    std::shared_ptr<Progress> run_long_job(const QString& description, Task task, Done done,
                                           JobFailed failed = {});

    void tick();

    // Operations of the pages that other pages and the frame reach through the window.
    void new_campaign();
    void save_draft();
    void restore_draft();
    void open_campaign(qint64 cid);
    // Opens campaign `cid` in the monitor and sets it running; a refusal is shown.
    void resume_campaign(qint64 cid);
    void refresh_home();
    void refresh_wizard();
    void refresh_campaigns();
    void refresh_monitor();
    void refresh_history();
    void refresh_suppress();
    void refresh_help_draft();
    void refresh_account();
    void account_dialog();
    // Makes `descriptor` (possibly empty) the connected account everywhere.
    void set_account(const Json& descriptor);
    void check_account();
    void disconnect_account();
    bool ensure_gmail_campaign_consent(qint64 campaign_id);
    void apply_theme();
    void contextual_help();
    QPushButton* help_button(const QString& key, const QString& caption = {});
    void open_privacy();
    void open_terms();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QString seen_note_;
    std::chrono::steady_clock::time_point note_changed_{};

    void start_job(const QString& description, JobBody body, JobFailed failed,
                   std::shared_ptr<Progress> progress = nullptr, JobMessage message = job_message);
    void handle(JobResult& result);
    // Takes the finished jobs' results, forgets the jobs that ended and shows the progress.
    void follow_jobs();
    void show_job_progress();
    // The newest long job still running, or null.
    const Job* watched_job() const;
    void build_job_panel();
    // The worker's note, while it is news or a campaign runs; otherwise nothing.
    QString current_note();
    bool jobs_alive() const;
    bool nothing_left_to_wait_for() const;
    bool work_under_way() const;
    void build_frame();
    QWidget* build_navigation();
    void create_shortcuts();
    QMargins frame_margins() const;
    void fit_minimum_to(const QScreen* screen);
    void remember_place();
    QString navigation_key_of(QWidget* page) const;

    // The job the user stopped with the cancel button, until its result says it stopped.
    std::shared_ptr<Progress> cancelled_by_user_;
    // When the panel stops saying that the user's cancel took effect.
    std::chrono::steady_clock::time_point cancel_notice_until_{};

    QHash<QString, QHBoxLayout*> headings_;
    Prompts* prompts_ = nullptr;
    std::unique_ptr<Prompts> own_prompts_;
    ColorSchemeSource* color_scheme_ = nullptr;
    HomePage* home_ = nullptr;
    WizardPage* wizard_ = nullptr;
    CampaignsPage* campaigns_ = nullptr;
    MonitorPage* monitor_ = nullptr;
    HistoryPage* history_ = nullptr;
    SuppressPage* suppress_ = nullptr;
    SettingsPage* settings_ = nullptr;
    HelpPage* help_ = nullptr;
};

// Whether an optional callback was given: a std::function may be empty, a lambda never is.
template <class Callback>
bool callback_given(const Callback& callback) {
    if constexpr (std::is_constructible_v<bool, const Callback&>)
        return static_cast<bool>(callback);
    else
        return true;
}

template <class Action>
auto Window::guard(Action&& action) {
    using Result = std::invoke_result_t<Action&>;
    auto report = [this](const std::exception_ptr& failure) {
        const std::optional<QString> message = guard_message(failure);
        if (!message)
            std::rethrow_exception(failure);
        error(*message);
    };
    if constexpr (std::is_void_v<Result>) {
        try {
            action();
            return true;
        } catch (...) {
            report(std::current_exception());
            return false;
        }
    } else {
        try {
            return std::optional<Result>(action());
        } catch (...) {
            report(std::current_exception());
            return std::optional<Result>();
        }
    }
}

template <class Task, class Done>
void Window::run_job(const QString& description, Task task, Done done, JobFailed failed) {
    using Result = std::invoke_result_t<Task&>;
    JobBody body = [task = std::move(task), done = std::move(done)]() mutable -> JobDone {
        if constexpr (std::is_void_v<Result>) {
            task();
            if constexpr (std::is_null_pointer_v<Done>)
                return {};
            else
                return callback_given(done) ? JobDone(done) : JobDone();
        } else {
            auto result = std::make_shared<Result>(task());
            if constexpr (std::is_null_pointer_v<Done>)
                return {};
            else
                return callback_given(done)
                           ? JobDone([done, result]() mutable { done(std::move(*result)); })
                           : JobDone();
        }
    };
    start_job(description, std::move(body), std::move(failed));
}

template <class Task, class Done>
std::shared_ptr<Progress> Window::run_long_job(const QString& description, Task task, Done done,
                                               JobFailed failed) {
    using Result = std::invoke_result_t<Task&, Progress&>;
    static_assert(!std::is_void_v<Result>, "a long job hands back what it made");
    auto progress = std::make_shared<Progress>();
    if (job_steps)
        progress->on_step = [steps = job_steps, watched = progress.get()] { steps(*watched); };
    JobBody body = [task = std::move(task), done = std::move(done), progress]() mutable -> JobDone {
        auto result = std::make_shared<Result>(task(*progress));
        return JobDone([done, result]() mutable { done(std::move(*result)); });
    };
    start_job(description, std::move(body), std::move(failed), progress, long_job_message);
    return progress;
}

}  // namespace tellvane
