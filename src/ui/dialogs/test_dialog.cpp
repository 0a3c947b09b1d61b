/*
 * Sends one real message to an address the user types, built from the row shown in the preview.
 * Checks and questions come first on the UI thread; then a background job calls the worker with
 * copies of the message, account and schedule. A wait box is created along with the job but
 * appears only if the answer is slow, and both endings of the job delete it. The box and the job
 * share one stop source, through which the user can end the wait.
 */
#include "ui/dialogs/test_dialog.h"

#include "consent/gmail_consent.h"
#include "core/address.h"
#include "core/errors.h"
#include "sending/worker.h"
#include "ui/dialogs/answer_wait_box.h"
#include "ui/prompts.h"
#include "ui/status.h"
#include "ui/window.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stop_token>

namespace tellvane {

namespace {

// A server that has not answered by then is probably filtering the content, which may take
// minutes: the user is told and may stop waiting.
constexpr std::chrono::seconds ANSWER_NOTICE_DELAY{5};

const QString GMAIL_TEST_REFUSAL = QStringLiteral(
    "Przez Gmail / Google Workspace wiadomość testową bez potwierdzenia można wysłać wyłącznie "
    "na adres aktualnie podłączonego konta Google. Wysyłkę do innych odbiorców uruchom jako "
    "kampanię po wymaganym potwierdzeniu.");

}  // namespace

void test_dialog(Window& window, const TestSource& source) {
    if (window.account.empty()) {
        window.error("Najpierw podłącz pocztę.");
        return;
    }
    if (!source.shown || source.shown->status == u"invalid") {
        window.error("Wybierz poprawną wiadomość w podglądzie.");
        return;
    }
    // Copied before the prompt opens, so the Gmail check and the send both use the account whose
    // address was offered, even if the window's account changes meanwhile.
    const Json account = window.account;
    const std::optional<QString> answer = window.prompts().text_input(
        &window, "Wyślij jedną wiadomość testową",
        "Twój adres testowy (nie musi występować w CSV):", member_text(account, "email"));
    if (!answer)
        return;

    window.guard([&] {
        const QString recipient = address(*answer);
        // Compared after address() has validated the input, and before the message is built or the
        // user is asked to confirm.
        if (is_gmail_account(account) &&
            !test_recipient_is_connected_google_account(account, recipient))
            throw ValidationError(GMAIL_TEST_REFUSAL);

        // A copy: the record in the wizard, and the recipient behind it, stay as they are.
        Record message = source.message(recipient);
        // The copy keeps the prepared content but drops the row's history: even a row already sent
        // becomes pending, with no send time and no record id to tie the test to it.
        message.status = QStringLiteral("pending");
        message.send_after = 0;
        message.id.reset();

        // The copy is personalised for one row; the user should know whose content to expect.
        const Record& shown = *source.shown;
        if (!window.confirm(QStringLiteral("Wysłać jedną prawdziwą wiadomość testową do %1?\n\n"
                                           "Treść i temat przygotowane dla wiersza %2 (%3).\n\n"
                                           "Test nie oznaczy odbiorcy z CSV jako wysłanego. "
                                           "Obowiązują limity skrzynki.")
                                .arg(recipient)
                                .arg(shown.line)
                                .arg(shown.email)))
            return;
        const Schedule rules = source.schedule();
        Worker& worker = window.worker;
        // Shared, because the box's button may be pressed long after this function has returned.
        auto cancel = std::make_shared<std::stop_source>();
        const QPointer<AnswerWaitBox> box =
            new AnswerWaitBox(&window, [cancel] { cancel->request_stop(); });
        // The box is also the timer's context object, so deleting it cancels the timer: an answer
        // after 2 seconds shows no box, one after 8 seconds has had it on screen for about 3.
        QTimer::singleShot(ANSWER_NOTICE_DELAY, box, [box] { box->show(); });
        window.run_job(
            "Wysyłam test…",
            [&worker, message, account, rules, stop = cancel->get_token()] {
                // The worker is held by reference and must outlive the job; the token carries the
                // button's stop request to it.
                return worker.test(message, account, rules, stop);
            },
            [&window, box](const Delivery& outcome) {
                // Removed before the result is shown, so the notice does not linger behind it. If
                // the window already destroyed the box, the pointer is null and the delete does
                // nothing.
                delete box.data();
                window.info("Test: " + status_label(outcome.first) + "\n" + outcome.second);
            },
            [box](const QString&) { delete box.data(); });
    });
}

}  // namespace tellvane
