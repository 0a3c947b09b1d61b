#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QComboBox;
class QEvent;
class QPushButton;
class QTabWidget;

namespace tellvane {

class InboxSettingsCard;
class Progress;
class Window;

inline const QString BACKUP_SAVED =
    QStringLiteral("Kopia zapisana. Nie zawiera haseł ani tokenów.");
inline const QString PAUSE_SENDING_FIRST = QStringLiteral("Najpierw wstrzymaj wysyłkę.");
inline const QString LEGACY_IMPORT_QUESTION = QStringLiteral(
    "Importować rekordy sent z tej bazy?\n\n"
    "Stary program nie odróżniał testu od kampanii. Importuj tylko historię, w której sent "
    "oznacza rzeczywistą wysyłkę do odbiorcy. Baza źródłowa pozostanie bez zmian.\n\n"
    "Fingerprint ze starego CLI liczony z szablonu nie zapewni zgodności — obsługiwana jest "
    "historia nowszego GUI Gmail.");
// SQLite's own failures carry no sentence for the user; these stand in for them.
inline const QString BACKUP_DATABASE_FAILURE = QStringLiteral(
    "Nie udało się zapisać kopii. Sprawdź, czy folder docelowy istnieje, można w nim zapisywać "
    "i jest w nim wolne miejsce.");
inline const QString LEGACY_DATABASE_FAILURE = QStringLiteral(
    "Nie udało się odczytać wybranego pliku jako bazy SQLite. Wybierz bazę historii poprzedniej "
    "wersji.");

inline const QString LEGACY_IMPORT_DESCRIPTION =
    QStringLiteral("Importuję historię poprzedniej wersji…");

// The mailbox, the local data, the appearance and the program's information, one tab each;
// also the theme, which follows the setting "theme" and, for "system", the system's scheme.
class SettingsPage : public QObject {
  public:
    explicit SettingsPage(Window& window);

    void build_settings();
    // Puts the variant that the setting "theme" asks for on the application and the window.
    void apply_theme();
    // `position` in the combo box: 0 system, 1 light, 2 dark.
    void change_theme(int position);
    // The system switched between light and dark; only the "system" setting follows it.
    void system_theme_changed();
    void backup();
    void import_legacy_history();
    void open_data_folder();
    // Lists again the mailboxes whose reading the mail tab turns on and off.
    void refresh_mailboxes();
    // The page at the mail tab, scrolled to what comes back to the mailbox.
    void show_inbox_settings();

    // The contextual help maps the current tab to its section by position. The mail tab's
    // account text is the window's `settings_account`.
    QTabWidget* settings_tabs = nullptr;
    QComboBox* theme_choice = nullptr;
    // Below the account on the mail tab: what comes back to the mailbox.
    InboxSettingsCard* inbox_card = nullptr;

  private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    QString theme_setting() const;
    QWidget* mail_tab();
    QWidget* data_tab();
    QWidget* appearance_tab();
    QWidget* about_tab();

    Window& window_;
    QPushButton* import_button_ = nullptr;
    QWidget* mail_tab_ = nullptr;
    QWidget* inbox_card_frame_ = nullptr;
    // The import under way, whose cancel is the status bar's; null when none runs.
    std::shared_ptr<Progress> legacy_import_;
};

}  // namespace tellvane
