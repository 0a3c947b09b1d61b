#pragma once

#include <QFrame>
#include <QString>

class QBoxLayout;
class QLabel;
class QMimeData;
class QPushButton;

namespace tellvane {

class Prompts;

// The contacts step's drop target. It refuses a drag before the drop unless the drag is one
// local file named as a recipient list is (.csv, .xlsx, .ods, or .xls, which the import then
// explains), so the user sees the forbidden cursor instead of an error afterwards.
class DropZone : public QFrame {
    Q_OBJECT
  public:
    explicit DropZone(Prompts& prompts, QWidget* parent = nullptr);

    // The local path of the single list file `data` carries, or empty when it carries anything
    // else (several URLs, a remote address, another kind of file).
    static QString list_path(const QMimeData* data);

    // Once contacts are loaded the zone shrinks to one line, leaving the height to the table
    // of contacts; it still takes a drop or a click to read another file.
    void set_compact(bool compact);
    bool compact() const { return compact_; }

  signals:
    void selected(const QString& path);

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void choose();
    void arrange();

    Prompts& prompts_;
    bool compact_ = false;
    QBoxLayout* layout_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* choose_button_ = nullptr;
};

}  // namespace tellvane
