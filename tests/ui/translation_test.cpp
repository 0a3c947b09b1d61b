// Qt's own texts in the program's boxes and file dialogs: Polish, whatever the system speaks.

#include "ui/translation.h"
#include "ui/qt_prompts.h"
#include "ui_app.h"

#include <gtest/gtest.h>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace tellvane {
namespace {

// Without the mnemonic marker: "&Tak" is shown as "Tak".
QString shown(const QAbstractButton* button) {
    // A null button gives "(none)", so a button that is missing fails the comparison with a
    // readable value instead of crashing the test.
    return button ? QString(button->text()).remove('&') : QStringLiteral("(none)");
}

class Translation : public ::testing::Test {
  protected:
    Translation() {
        // This must come first, because widgets need the application object. It also installs the
        // translation but drops the result, so the repeated call below is where success is
        // checked, once for each test.
        testing::ui_app();
        EXPECT_TRUE(install_qt_translation());
    }
};

TEST_F(Translation, ConfirmationAsksTakOrNieWithNieTheDefault) {
    const auto box = question_box(nullptr, "Potwierdź", "Usunąć?");
    EXPECT_EQ(shown(box->button(QMessageBox::Yes)), "Tak");
    EXPECT_EQ(shown(box->button(QMessageBox::No)), "Nie");
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
    // Esc must mean the same as "Nie", so that dismissing the box cannot confirm a deletion.
    EXPECT_EQ(box->escapeButton(), box->button(QMessageBox::No));
}

TEST_F(Translation, InputBoxConfirmsWithOkOrAnuluj) {
    QInputDialog input;
    // QInputDialog builds its child widgets lazily, so it is shown before its button box is looked
    // up.
    input.show();
    const auto* buttons = input.findChild<QDialogButtonBox*>();
    ASSERT_TRUE(buttons);
    EXPECT_EQ(shown(buttons->button(QDialogButtonBox::Ok)), "OK");
    EXPECT_EQ(shown(buttons->button(QDialogButtonBox::Cancel)), "Anuluj");
}

TEST_F(Translation, FileDialogsSpeakPolish) {
    struct Case {
        bool save;
        const char* accept;
    };
    // The accept button is worded by mode: with save false it must read "Otwórz", with save true
    // "Zachowaj". "Anuluj" is expected in both.
    for (const Case c : {Case{false, "Otwórz"}, Case{true, "Zachowaj"}}) {
        const auto dialog = file_dialog(nullptr, "Wybierz kontakty", "CSV (*.csv)", c.save,
                                        c.save ? "wynik.csv" : "");
        // The test system does not speak Polish, so Qt's own dialog is the one shown.
        ASSERT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        dialog->show();
        const auto* buttons = dialog->findChild<QDialogButtonBox*>();
        ASSERT_TRUE(buttons);
        // All captions are collected first, so that a failure prints what the dialog really
        // offered.
        QStringList texts;
        for (const QAbstractButton* b : buttons->buttons())
            texts << shown(b);
        EXPECT_TRUE(texts.contains(QString::fromUtf8(c.accept))) << texts.join('|').toStdString();
        EXPECT_TRUE(texts.contains("Anuluj")) << texts.join('|').toStdString();
        dialog->close();
    }
}

}  // namespace
}  // namespace tellvane
