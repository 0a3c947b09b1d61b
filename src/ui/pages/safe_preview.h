#pragma once

#include <QTextBrowser>

namespace tellvane {

// The message preview. A template comes from anywhere (often an AI tool), so showing it must
// not tell anybody that it was opened: no link is followed and no image, style sheet or other
// resource is fetched, from the network or from the disk, under any name (relative, absolute,
// file:, a network share, https:). Images are drawn as empty frames of the size the message
// gives them.
class SafePreview : public QTextBrowser {
    Q_OBJECT
  public:
    explicit SafePreview(QWidget* parent = nullptr);

    QVariant loadResource(int type, const QUrl& name) override;

  protected:
    // Navigation would load the target as a document; the preview stays where it is.
    void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override;
    // Plain text and HTML only: the rich-text copy Qt adds by default reads every image of
    // the selection from the disk.
    QMimeData* createMimeDataFromSelection() const override;
};

}  // namespace tellvane
