#pragma once

#include <QObject>
#include <QString>

namespace tellvane {

enum class SystemScheme { unknown, light, dark };

// The operating system's colour scheme and its change notification. Qt only reports the
// scheme itself from 6.5 on; older versions get a judgement of the platform palette, so
// nothing above this class needs to know which Qt it runs on.
class ColorSchemeSource : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    virtual SystemScheme scheme() const = 0;

  signals:
    void changed();
};

// The system's own source, owned by `parent`.
ColorSchemeSource* make_system_color_scheme(QObject* parent);

// A scheme set by hand: for tests, and for a window that must not follow the system.
class FixedColorScheme : public ColorSchemeSource {
  public:
    explicit FixedColorScheme(SystemScheme scheme, QObject* parent = nullptr)
        : ColorSchemeSource(parent), scheme_(scheme) {}
    SystemScheme scheme() const override { return scheme_; }
    // Announces a change only when the scheme really changes, as the system does.
    void set(SystemScheme scheme);

  private:
    SystemScheme scheme_;
};

// Whether the setting `theme` ("light", "dark", "system" or anything else) asks for the dark
// variant under the system scheme `system`; an unknown scheme counts as light.
bool is_dark(const QString& theme, SystemScheme system);

}  // namespace tellvane
