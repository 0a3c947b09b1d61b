#pragma once

#include "attachments/attachment.h"

#include <QLabel>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <vector>

class QMimeData;
class QPushButton;

namespace tellvane {

class Prompts;

// One line of text that keeps to the width it is given, ending in "…" when it must, with the
// whole text in its tooltip: a list of file names must not widen the window or take lines
// from the preview.
class ElidedLine : public QLabel {
    Q_OBJECT
  public:
    explicit ElidedLine(Qt::TextElideMode mode = Qt::ElideRight, QWidget* parent = nullptr);
    void set_line(const QString& text);
    const QString& line() const { return line_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void fit();
    Qt::TextElideMode mode_;
    QString line_;
};

// The files every message of the campaign carries, on one line: how many and their total, each
// name with its size, a button to add more and a menu to remove one. Local files dropped
// anywhere on it are added too. It shows what the wizard holds and says what the user asked;
// the wizard decides.
class AttachmentBox : public QWidget {
    Q_OBJECT
  public:
    explicit AttachmentBox(Prompts& prompts, QWidget* parent = nullptr);

    void show_files(const std::vector<Attachment>& files);

    // The local files (never folders) that `data` carries, in order; empty for anything else.
    static QStringList file_paths(const QMimeData* data);

    ElidedLine* files = nullptr;
    QPushButton* add_button = nullptr;
    QPushButton* remove_button = nullptr;  // its menu holds one entry per file

  signals:
    void added(const QStringList& paths);
    void removed(int index);

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    Prompts& prompts_;
};

// "1 plik", "3 pliki", "5 plików": the Polish count of files.
QString file_count(qsizetype count);

// "faktura.pdf (180 KB)": a file as the user reads it in a list.
QString file_text(const Attachment& file);

}  // namespace tellvane
