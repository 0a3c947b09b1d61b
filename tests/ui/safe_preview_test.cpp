// A template comes from anywhere, so showing it must not tell anybody that it was opened. The
// preview runs in a process of its own under strace, which sees every file and network call
// it makes: whatever the message refers to, by any form of name, must never reach the system.
#include "ui/pages/safe_preview.h"
#include "ui_app.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tellvane {
namespace {

QString self_path;

// In every name the message uses, and nowhere else in what the shown process touches.
constexpr const char* PROBE = "tvprobe";

// Every way a message can name something to fetch, each name carrying PROBE.
QString probing_message(const QString& folder) {
    const QString absolute = folder + "/tvprobe-absolute.png";
    return "<html><head><link rel=\"stylesheet\" href=\"tvprobe-link.css\">"
           "<style>@import url(tvprobe-import.css); p { background-image: "
           "url(tvprobe-style.png) }</style></head>"
           "<body background=\"tvprobe-body.png\"><p>Dzień dobry</p>"
           "<img src=\"tvprobe-relative.png\">"
           "<img src=\"" +
           absolute + "\" width=\"40\">" + "<img src=\"" +
           QUrl::fromLocalFile(absolute).toString() +
           "#file\" height=\"30\">"
           "<img src=\"//host/tvprobe-share/p.png\">"
           "<img src=\"\\\\host\\tvprobe-share\\q.png\">"
           "<img src=\"https://127.0.0.1:9/tvprobe-web.png\">"
           "<img src=\"tvprobe-hidpi\">"
           "<table background=\"tvprobe-table.png\"><tr>"
           "<td style=\"background-image: url(tvprobe-cell.png)\">x</td></tr></table>"
           "<a href=\"tvprobe-link.html\"><img src=\"tvprobe-in-link.png\"></a>"
           "</body></html>";
}

// What the user can do with a shown message: look at it on any screen, print-preview it into
// an image at a high pixel ratio, and copy it, which hands every clipboard format out.
int show_preview(const QString& page) {
    testing::ui_app();
    QFile file(page);
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    SafePreview preview;
    preview.resize(640, 900);
    preview.setHtml(QString::fromUtf8(file.readAll()));
    preview.show();
    QApplication::processEvents();
    preview.grab();
    QImage sharp(640 * 3, 900 * 3, QImage::Format_ARGB32);
    sharp.setDevicePixelRatio(3);
    QPainter painter(&sharp);
    preview.document()->drawContents(&painter);
    painter.end();
    preview.selectAll();
    preview.copy();
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    if (copied == nullptr || !copied->hasText())
        return 3;
    for (const QString& format : copied->formats())
        copied->data(format);
    preview.toHtml();
    std::puts("shown");
    std::fflush(stdout);
    // No teardown: LeakSanitizer cannot run under a tracer, and nothing here needs it.
    std::_Exit(0);
}

void write_red_image(const QString& path) {
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(path, "PNG")) << path.toStdString();
}

TEST(SafePreview, ShowingAMessageTouchesNoFileAndNoNetwork) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Real images behind the names, so that a preview that did look would find them.
    for (const char* name : {"tvprobe-relative.png", "tvprobe-absolute.png",
                             "tvprobe-absolute@3x.png", "tvprobe-hidpi@3x", "tvprobe-body.png"})
        write_red_image(dir.filePath(name));
    const QString page = dir.filePath("page.html");
    {
        QFile file(page);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(probing_message(dir.path()).toUtf8());
    }
    const QString log = dir.filePath("calls.txt");

    QProcess traced;
    traced.setWorkingDirectory(dir.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("QT_SCALE_FACTOR", "3");  // a high-density screen
    traced.setProcessEnvironment(environment);
    traced.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    traced.start("strace", {"-f", "-qq", "-e", "trace=file,network", "-o", log, self_path,
                            "--show-preview", page});
    ASSERT_TRUE(traced.waitForStarted(10'000))
        << "strace is missing: install it with scripts/install-deps.sh";
    ASSERT_TRUE(traced.waitForFinished(120'000));
    EXPECT_EQ(traced.exitCode(), 0);
    EXPECT_EQ(traced.readAllStandardOutput().trimmed(), "shown");

    QFile calls(log);
    ASSERT_TRUE(calls.open(QIODevice::ReadOnly)) << "strace wrote no log";
    const QList<QByteArray> lines = calls.readAll().split('\n');
    ASSERT_GT(lines.size(), 10) << "strace could not follow the process";
    QStringList touched;
    for (const QByteArray& line : lines) {
        const bool network =
            line.contains("connect(") && (line.contains("AF_INET") || line.contains("AF_INET6"));
        if (line.contains(PROBE) || network)
            touched << QString::fromUtf8(line);
    }
    EXPECT_TRUE(touched.isEmpty()) << touched.size() << " calls, the first of them:\n"
                                   << touched.mid(0, 12).join("\n").toStdString();
}

}  // namespace
}  // namespace tellvane

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--show-preview") == 0)
        return tellvane::show_preview(QString::fromLocal8Bit(argv[2]));
    tellvane::self_path = QString::fromLocal8Bit(argv[0]);
    if (!QDir::isAbsolutePath(tellvane::self_path))
        tellvane::self_path = QDir::current().absoluteFilePath(tellvane::self_path);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
