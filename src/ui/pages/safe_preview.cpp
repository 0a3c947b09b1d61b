#include "ui/pages/safe_preview.h"

namespace tellvane {

SafePreview::SafePreview(QWidget* parent) : QTextBrowser(parent) {
    setObjectName("mail");
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

QVariant SafePreview::loadResource(int, const QUrl&) {
    return {};
}

void SafePreview::doSetSource(const QUrl&, QTextDocument::ResourceType) {}

}  // namespace tellvane
