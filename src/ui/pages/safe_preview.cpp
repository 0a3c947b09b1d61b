#include "ui/pages/safe_preview.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QTextDocumentFragment>
#include <QTextObjectInterface>

#include <algorithm>

namespace tellvane {

namespace {

// Draws every image of the document as a frame, never asking anything for its pixels. Qt's own
// image handler looks for the file by the image's name, and for "@2x" variants of it on a
// high-density screen, before it asks the document; a name such as \\host\share\a.png then
// makes Windows contact that host.
class ImageFrames : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

  public:
    explicit ImageFrames(QWidget* owner) : QObject(owner), owner_(owner) {}

    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat& format) override {
        const QTextImageFormat image = format.toImageFormat();
        qreal width = image.hasProperty(QTextFormat::ImageWidth) ? image.width() : 0;
        qreal height = image.hasProperty(QTextFormat::ImageHeight) ? image.height() : 0;
        if (width <= 0 && height <= 0)
            width = height = UNSIZED;
        else if (width <= 0)
            width = height;
        else if (height <= 0)
            height = width;
        return {std::min(width, LARGEST), std::min(height, LARGEST)};
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int,
                    const QTextFormat&) override {
        painter->save();
        painter->setPen(QPen(owner_->palette().color(QPalette::Mid), 1, Qt::DashLine));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
        painter->restore();
    }

  private:
    // The size of an image whose message gives none, and the most any may take.
    static constexpr qreal UNSIZED = 16;
    static constexpr qreal LARGEST = 2000;

    QWidget* owner_;
};

}  // namespace

SafePreview::SafePreview(QWidget* parent) : QTextBrowser(parent) {
    setObjectName("mail");
    setOpenLinks(false);
    setOpenExternalLinks(false);
    document()->documentLayout()->registerHandler(QTextFormat::ImageObject, new ImageFrames(this));
    // The preview stays white in the dark theme too, where the palette's link colour is a
    // light blue meant for dark backgrounds; a template that colours its links keeps its own.
    document()->setDefaultStyleSheet(QStringLiteral("a { color: #315cd3; }"));
}

QVariant SafePreview::loadResource(int type, const QUrl&) {
    // Never a null answer: on one the document reads a local file by itself. An image gets a
    // transparent pixel, so a background image is no image and nothing goes looking for one.
    if (type == QTextDocument::ImageResource) {
        QImage nothing(1, 1, QImage::Format_ARGB32);
        nothing.fill(Qt::transparent);
        return nothing;
    }
    return QByteArray();
}

void SafePreview::doSetSource(const QUrl&, QTextDocument::ResourceType) {}

QMimeData* SafePreview::createMimeDataFromSelection() const {
    const QTextDocumentFragment fragment = textCursor().selection();
    auto* data = new QMimeData;
    data->setText(fragment.toPlainText());
    data->setHtml(fragment.toHtml());
    return data;
}

}  // namespace tellvane

#include "safe_preview.moc"
