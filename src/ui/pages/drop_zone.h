#pragma once

#include <QFrame>
#include <QString>

class QMimeData;

namespace tellvane {

class Prompts;

// The contacts step's drop target. It refuses a drag before the drop unless the drag is one
// local ".csv" file, so the user sees the forbidden cursor instead of an error afterwards.
class DropZone : public QFrame {
    Q_OBJECT
  public:
    explicit DropZone(Prompts& prompts, QWidget* parent = nullptr);

    // The local path of the single CSV file `data` carries, or empty when it carries anything
    // else (several URLs, a remote address, another kind of file).
    static QString csv_path(const QMimeData* data);

  signals:
    void selected(const QString& path);

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void choose();

    Prompts& prompts_;
};

}  // namespace tellvane
