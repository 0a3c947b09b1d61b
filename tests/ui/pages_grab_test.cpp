// Pictures of the list pages filled with data, in both themes, for a person to review.

#include "pages_fixture.h"
#include "ui/pages/monitor_page.h"
#include "ui/theme/dark.h"

#include <QDir>
#include <QImage>

namespace tellvane {
namespace {

using testing::PagesTest;

class PagesGrab : public PagesTest {
  protected:
    void fill() {
        store.set("account", testing::smtp_account());
        campaign({"sent", "sent", "failed", "duplicate"}, "completed", "Zimowa promocja");
        const qint64 paused = campaign({"sent", "pending", "pending", "uncertain", "excluded"},
                                       "paused", "Newsletter grudzień");
        campaign({"pending", "pending"}, "ready", "Zaproszenie na webinar");
        sqlite::Connection c(store.path);
        for (const char* status : {"sent", "failed", "uncertain", "retry"})
            c.prepare(
                 "INSERT INTO attempts(kind, account, recipient, subject, fingerprint, "
                 "status, started, reason) VALUES('campaign', ?, 'r2@example.com', "
                 "'Newsletter', 'f', ?, 1767787200, '')")
                .bind_all(testing::SENDER, QString(status))
                .run();
        store.suppress("*@konkurencja.pl");
        store.suppress("wypisany@example.com");
        monitored = paused;
    }
    qint64 monitored = 0;
};

TEST_F(PagesGrab, EveryListPageWithDataInLightAndDark) {
    const QString folder = QDir(qEnvironmentVariable("TELLVANE_BINARY_DIR", QDir::currentPath()))
                               .filePath("test-output/ui");
    ASSERT_TRUE(QDir().mkpath(folder));
    fill();
    QHash<QString, QImage> light;
    for (const char* theme : {"light", "dark"}) {
        store.set("theme", theme);
        make();
        window->resize(1260, 860);
        for (const char* key : {"home", "campaigns", "monitor", "history", "suppress"}) {
            if (QString(key) == "monitor")
                window->open_campaign(monitored);
            else
                window->show_page(key);
            QCoreApplication::processEvents();
            const QImage image = window->grab().toImage();
            ASSERT_FALSE(image.isNull()) << key;
            const QString path = QDir(folder).filePath(QString("page_%1_%2.png").arg(key, theme));
            EXPECT_TRUE(image.save(path)) << path.toStdString();
            if (QString(theme) == "light")
                light.insert(key, image);
            else
                EXPECT_NE(image, light.value(key)) << key;
        }
    }
    set_palette(false);
}

}  // namespace
}  // namespace tellvane
