#include "ui/pages/safe_preview.h"

namespace tellvane {

SafePreview::SafePreview(QWidget* parent) : QTextBrowser(parent) {
    setObjectName("mail");
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

QVariant SafePreview::loadResource(int, const QUrl&) {
    // An empty answer, not a null one: on a null answer the document would read a local
    // file by itself.
    return QByteArray();
}

void SafePreview::doSetSource(const QUrl&, QTextDocument::ResourceType) {}

}  // namespace tellvane
