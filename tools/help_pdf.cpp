// Build tool: turns the Polish help texts (Markdown) into the PDF instructions that ship
// beside the program.
//
//     tellvane_help_pdf OUTPUT.pdf INPUT.md [INPUT.md ...]
//
// Several inputs make one document, each starting on a new page: that is how the full
// offline instruction is put together from the screens' own texts. The document's title is
// the first heading of the first input.

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <cstdio>

namespace {

bool read_text(const QString& path, QString& text) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    text = QString::fromUtf8(file.readAll());
    return true;
}

QString first_heading(const QString& markdown) {
    for (const QString& line : markdown.split(u'\n'))
        if (line.startsWith(u"# "))
            return line.mid(2).trimmed();
    return QStringLiteral("Tellvane");
}

void append(QTextDocument& document, const QString& markdown, bool new_page) {
    QTextDocument part;
    part.setDefaultFont(document.defaultFont());
    part.setMarkdown(markdown);
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    if (new_page) {
        QTextBlockFormat page_break;
        page_break.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        cursor.insertBlock(page_break);
    }
    cursor.insertFragment(QTextDocumentFragment(&part));
}

}  // namespace

int main(int argc, char** argv) {
    // A build machine has no display; the tool only lays out text.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.pdf INPUT.md [INPUT.md ...]\n", argv[0]);
        return 2;
    }

    QTextDocument document;
    document.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 11));
    QString title;
    for (int i = 2; i < argc; ++i) {
        QString markdown;
        if (!read_text(QString::fromLocal8Bit(argv[i]), markdown)) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
            return 1;
        }
        if (title.isEmpty())
            title = first_heading(markdown);
        append(document, markdown, i > 2);
    }

    QPdfWriter writer(QString::fromLocal8Bit(argv[1]));
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Tellvane"));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(20, 18, 20, 18), QPageLayout::Millimeter));
    document.print(&writer);
    if (!QFile::exists(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
