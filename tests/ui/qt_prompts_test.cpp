#include "ui/qt_prompts.h"
#include "ui_app.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tellvane {
namespace {

// Started from a shortcut, the program's working folder is where it was installed: no place to
// look for a list or to save a result.
TEST(FileDialogs, OpenInTheLastFolderChosenOrElseTheDocuments) {
    testing::ui_app();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_TRUE(QDir().mkpath(documents));
    QTemporaryDir last;
    ASSERT_TRUE(last.isValid());

    EXPECT_EQ(starting_folder({}), documents);
    EXPECT_EQ(starting_folder(last.path()), last.path());
    EXPECT_EQ(starting_folder(last.path() + "/usunięty"), documents);

    const auto dialog =
        file_dialog(nullptr, "Eksport wyniku", "CSV (*.csv)", true, "wynik.csv", last.path());
    EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QDir(last.path()).absolutePath());
}

}  // namespace
}  // namespace tellvane
