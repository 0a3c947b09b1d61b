// The program with the keyboard alone: Tab reaches every control and leaves every list, Enter
// or Space presses what has the focus, and a step begins where its fields begin.
#include "wizard_fixture.h"

#include "ui/dialogs/account_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

namespace tellvane {
namespace {

const Json SMTP = {{"kind", "smtp"}, {"email", "nadawca@example.com"}, {"vault_key", "smtp:x"}};

class KeyboardTest : public testing::WizardFixture {
  protected:
    static QWidget* focused() { return QApplication::focusWidget(); }

    void key(Qt::Key pressed, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(focused() ? focused() : window.get(), pressed, modifiers);
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    // Presses Tab until `target` has the focus. A control that keeps Tab to itself, or a
    // target Tab never reaches, runs out the presses.
    void tab_to(QWidget* target) {
        for (int presses = 0; presses < 120 && focused() != target; ++presses)
            key(Qt::Key_Tab);
        ASSERT_EQ(focused(), target)
            << "Tab never reached " << target->metaObject()->className() << " but stayed on "
            << (focused() ? focused()->metaObject()->className() : "none");
    }
};

TEST_F(KeyboardTest, TheWizardIsWalkedToTheLaunchWithKeysAlone) {
    store.set("account", SMTP);
    make();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    key(Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(window->current_page(), "wizard");
    EXPECT_EQ(focused(), wizard().connect_button);
    tab_to(wizard().next_button);
    key(Qt::Key_Return);
    ASSERT_EQ(wizard().current_step(), 1);
    EXPECT_EQ(focused(), wizard().fallback_field);

    prompts.files.push_back(write("kontakty.csv", testing::CONTACTS_CSV));
    tab_to(button_in(wizard_page(), "Wybierz CSV"));
    key(Qt::Key_Return);
    finish_jobs();
    ASSERT_EQ(wizard().contacts->rowCount(), 3);
    // Into the list and out of it again.
    tab_to(wizard().contacts);
    testing::save_grab(*window, "keyboard_contacts_focused");
    tab_to(wizard().next_button);
    key(Qt::Key_Return);
    ASSERT_EQ(wizard().current_step(), 2);
    EXPECT_EQ(focused(), wizard().template_button);

    prompts.files.push_back(write("szablon.html", testing::TEMPLATE_HTML));
    key(Qt::Key_Space);
    EXPECT_EQ(wizard().template_label->text(), "szablon.html");
    tab_to(wizard().next_button);
    key(Qt::Key_Return);
    ASSERT_EQ(wizard().current_step(), 3);
    EXPECT_EQ(focused(), wizard().hourly);

    tab_to(wizard().approval);
    key(Qt::Key_Space);
    EXPECT_TRUE(wizard().approval->isChecked());
    prompts.questions.push_back(true);  // "Uruchomić kampanię z 2 wiadomościami?"
    tab_to(wizard().launch_button);
    testing::save_grab(*window, "keyboard_launch_focused");
    key(Qt::Key_Return);
    finish_jobs();
    const std::vector<Campaign> campaigns = store.campaigns();
    ASSERT_EQ(campaigns.size(), 1u);
    EXPECT_EQ(campaigns.front().state, "running");
    EXPECT_EQ(window->current_page(), "monitor");
}

// Enter in a field of the SMTP tab presses "Sprawdź i zapisz połączenie", whose first check
// needs no server: the missing password.
TEST_F(KeyboardTest, EnterInTheAccountFormSubmitsIt) {
    make();
    auto* dialog = new AccountDialog(*window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    dialog->tabs->setCurrentIndex(2);
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    dialog->smtp_email->setFocus();
    QTest::keyClicks(dialog->smtp_email, "nadawca@example.com");
    QTest::keyClick(dialog->smtp_email, Qt::Key_Return);
    EXPECT_EQ(shown().value(0), "warning|Sprawdź dane|Uzupełnij serwer, login i hasło.");
    EXPECT_TRUE(dialog->isVisible());
    dialog->close();
}

// Turning the wheel over a field while the page scrolls leaves its value as it was; once the
// user has chosen the field, the wheel changes it.
TEST_F(KeyboardTest, TheWheelChangesOnlyAFieldThatHasTheFocus) {
    make();
    window->resize(1280, 688);
    window->show_page("wizard");
    wizard().step(3);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QSpinBox* daily = wizard().daily;
    const int before = daily->value();
    auto turn = [&] {
        const QPointF at(daily->width() / 2.0, daily->height() / 2.0);
        QWheelEvent wheel(at, daily->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(daily, &wheel);
    };
    wizard().name_field->setFocus();
    turn();
    EXPECT_EQ(daily->value(), before);
    EXPECT_FALSE(daily->hasFocus());
    daily->setFocus();
    turn();
    EXPECT_EQ(daily->value(), before - 1);
}

}  // namespace
}  // namespace tellvane
