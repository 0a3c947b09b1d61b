#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace tellvane {

class Window;

// One campaign: its progress, its messages and the controls that act on it.
class MonitorPage : public QObject {
  public:
    explicit MonitorPage(Window& window);

    void build_monitor();
    void open_campaign(qint64 cid);
    // Does nothing while no campaign is open.
    void refresh_monitor();

    std::optional<qint64> current_campaign;
    // The state each campaign had when the monitor last looked at it.
    QHash<qint64, QString> last_campaign_states;

  private:
    Window& window_;
};

}  // namespace tellvane
