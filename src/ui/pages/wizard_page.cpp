#include "ui/pages/wizard_page.h"

#include "core/address.h"
#include "core/errors.h"
#include "core/zone.h"
#include "ui/dialogs/account_connection.h"
#include "ui/pages/attachment_box.h"
#include "ui/pages/drop_zone.h"
#include "ui/pages/safe_preview.h"
#include "ui/scroll_above.h"
#include "ui/widgets.h"
#include "ui/window.h"
#include "ui/zone_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tellvane {

namespace {

// The position is the step number: entry i labels the button that opens page i of the stack, so
// both orders must change together.
const std::array<const char*, 4> STEP_CAPTIONS{"1  Poczta", "2  Kontakty", "3  Wiadomość",
                                               "4  Wysyłka"};
// Monday comes first, which lets the form tick the working days with i < 5. The texts hold UTF-8
// and go through fromUtf8.
const std::array<const char*, 7> DAY_CAPTIONS{"Pn", "Wt", "Śr", "Cz", "Pt", "So", "Nd"};

}  // namespace

// The window is the QObject parent and deletes the page. The control pointers stay null until
// build_wizard has run.
WizardPage::WizardPage(Window& window) : QObject(&window), window_(window) {}

void WizardPage::build_wizard() {
    // The step buttons name the four steps, so the page needs no subtitle saying them again:
    // its height goes to the list and the preview.
    QVBoxLayout* layout = window_.page("wizard", "Nowa kampania");
    // Typing renders again once it pauses, not at every key: a large list renders in a job.
    rebuild_timer_ = new QTimer(this);
    rebuild_timer_->setSingleShot(true);
    rebuild_timer_->setInterval(400);
    connect(rebuild_timer_, &QTimer::timeout, this,
            [this] { window_.guard([this] { rebuild(); }); });

    // The name shares the title's line.
    name_field = new QLineEdit("Nowa kampania");
    name_field->setAccessibleName("Nazwa kampanii");
    QHBoxLayout* heading = window_.heading("wizard");
    heading->setStretch(0, 0);
    heading->addSpacing(12);
    heading->addWidget(label("Nazwa", {}, false), 0, Qt::AlignVCenter);
    heading->addWidget(name_field, 1, Qt::AlignVCenter);
    save_button = button("Zapisz wersję roboczą", [this] { save_draft(); });
    heading->addWidget(save_button, 0, Qt::AlignVCenter);

    for (int i = 0; i < 4; ++i)
        step_buttons[i] = button(QString::fromUtf8(STEP_CAPTIONS[i]), [this, i] { step(i); });
    layout->addWidget(row({step_buttons[0], step_buttons[1], step_buttons[2], step_buttons[3]}));

    // A step taller than the window scrolls; the row of actions below never does.
    steps = new QStackedWidget;
    steps->addWidget(vertical_scroll(build_mail_step()));
    steps->addWidget(build_contacts_step());
    steps->addWidget(build_message_step());
    steps->addWidget(build_sending_step());
    layout->addWidget(steps, 1);

    // The last step's two actions take the place of "Dalej →", so that launching never waits
    // below the fold, whatever the window's height.
    back_button = button("← Wstecz", [this] { step(std::max(0, current_step() - 1)); });
    next_button = button(
        "Dalej →", [this] { step(std::min(3, current_step() + 1)); }, true);
    sending_test_button = button("Wyślij test", [this] { send_test(); });
    launch_button = button(
        "Rozpocznij kampanię", [this] { launch_campaign(); }, true);
    layout->addWidget(row({back_button, nullptr, sending_test_button, launch_button, next_button}));

    step(0);
    // Whichever way the page is reached, typing starts in the step shown.
    connect(window_.stack, &QStackedWidget::currentChanged, this, [this] {
        if (window_.current_page() == u"wizard")
            focus_step();
    });
}

QWidget* WizardPage::build_mail_step() {
    auto [page, layout] = column();
    layout->addWidget(row({nullptr, window_.help_button("wizard_mail")}));
    auto [frame, card_layout] =
        card("Z jakiej skrzynki chcesz wysyłać?",
             "Gmail i Microsoft otwierają bezpieczne logowanie w przeglądarce. Inna skrzynka "
             "korzysta z szyfrowanego SMTP.");
    account_label = label("Nie podłączono jeszcze skrzynki.");
    window_.wizard_account = account_label;
    card_layout->addWidget(account_label);
    connect_button = button(
        "Podłącz / zmień pocztę", [this] { account_dialog(window_); }, true);
    check_button = button("Sprawdź połączenie", [this] { check_account(window_); });
    card_layout->addWidget(row({connect_button, check_button, nullptr}));
    layout->addWidget(frame);
    layout->addWidget(
        label("Przy Google i Microsoft aplikacja prosi tylko o uprawnienia potrzebne do "
              "identyfikacji konta i wysyłania. Nie czyta skrzynki ani odpowiedzi.",
              "notice"));
    layout->addStretch();
    return page;
}

QWidget* WizardPage::build_contacts_step() {
    auto [page, layout] = column();
    fallback_field = new QLineEdit;
    fallback_field->setPlaceholderText("Opcjonalnie: temat dla wierszy bez subject");
    connect(fallback_field, &QLineEdit::textChanged, this, [this] { rebuild_soon(); });
    layout->addWidget(row(
        {fallback_field, window_.help_button("ai_base"), window_.help_button("wizard_contacts")}));
    drop_zone = new DropZone(window_.prompts());
    connect(drop_zone, &DropZone::selected, this,
            [this](const QString& path) { window_.guard([&] { import_csv(path); }); });
    layout->addWidget(drop_zone);
    // A workbook of several sheets: any of them can be the list, the first is read at first.
    sheet_choice = new QComboBox;
    sheet_choice->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    sheet_choice->setMinimumContentsLength(16);
    connect(sheet_choice, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < sheets.size())
            window_.guard([&] { import_csv(csv_path, sheets[index]); });
        show_sheet_choice();  // a refused sheet leaves the one still shown
    });
    sheet_row = row({label("Arkusz ze skoroszytu:", {}, false), sheet_choice, nullptr});
    sheet_row->hide();
    layout->addWidget(sheet_row);
    // Shown once the list has an attachments column (or a folder was chosen before).
    // A long path keeps its start and its last folders.
    folder_label = new ElidedLine(Qt::ElideMiddle);
    folder_label->setObjectName("muted");
    folder_button = button("Wybierz folder załączników", [this] { choose_attachments_folder(); });
    folder_row =
        row({label("Pliki z kolumny attachments:", {}, false), folder_label, folder_button});
    static_cast<QHBoxLayout*>(folder_row->layout())->setStretchFactor(folder_label, 1);
    folder_row->hide();
    layout->addWidget(folder_row);
    send_date_warning = label({}, "warning");
    send_date_warning->hide();
    layout->addWidget(send_date_warning);
    encoding_note = label(windows_1250_note(), "warning");
    encoding_note->hide();
    layout->addWidget(encoding_note);
    // Wraps rather than widening the page when the repeats' tick stands beside it.
    contacts_summary = label("Nie wczytano kontaktów.", "muted");
    send_repeated = new QCheckBox("Wyślij także do powtórzonych adresów");
    send_repeated->hide();
    connect(send_repeated, &QCheckBox::toggled, this, [this] {
        window_.guard([this] { rebuild(); });
        save_draft();
    });
    only_errors = new QCheckBox("Tylko błędy");
    connect(only_errors, &QCheckBox::toggled, this, [this] { refresh_contacts(); });
    auto* summary_row = row({contacts_summary, send_repeated, only_errors});
    static_cast<QHBoxLayout*>(summary_row->layout())->setStretchFactor(contacts_summary, 1);
    layout->addWidget(summary_row);
    contacts = table({"Wiersz", "E-mail", "Temat", "Załączniki", "Stan / uwagi"},
                     {Column::fit, Column::address, Column::wide, Column::fit, Column::wide});
    // A few lines at least: on a short window what is above the list scrolls instead.
    keep_lines(*contacts, 3);
    return scroll_above(page, contacts);
}

// What the message is made of stands in a column beside the preview, which takes the whole
// height of the step; the line between them can be moved. The column scrolls when it must.
QWidget* WizardPage::build_message_step() {
    auto [side, side_layout] = column();
    template_button = button("Wybierz szablon", [this] { choose_template(); });
    template_label = label("Wybierz HTML lub plik tekstowy.", "muted");
    is_html = new QCheckBox("Szablon HTML");
    is_html->setChecked(true);
    connect(is_html, &QCheckBox::toggled, this, [this] { rebuild(); });
    unsubscribe_header = new QCheckBox("Dodaj nagłówek rezygnacji");
    unsubscribe_header->setChecked(true);
    unsubscribe_header->setToolTip(UNSUBSCRIBE_HEADER_TIP);
    connect(unsubscribe_header, &QCheckBox::toggled, this, [this] { rebuild(); });
    side_layout->addWidget(row({template_button, nullptr}));
    side_layout->addWidget(template_label);
    // Close groups, so that the column fits beside the preview on a laptop's screen.
    auto [ticks, ticks_layout] = column(4);
    ticks_layout->addWidget(is_html);
    ticks_layout->addWidget(unsubscribe_header);
    side_layout->addWidget(ticks);
    attachment_box = new AttachmentBox(window_.prompts());
    connect(attachment_box, &AttachmentBox::added, this, [this](const QStringList& paths) {
        window_.guard([&] { add_campaign_files(paths); });
    });
    connect(attachment_box, &AttachmentBox::removed, this,
            [this](int index) { remove_campaign_file(index); });
    side_layout->addWidget(attachment_box);
    variables_label = label("Zmienne z CSV pojawią się po imporcie.", "muted");
    side_layout->addWidget(variables_label);
    auto [links, links_layout] = column(0);
    for (const char* key : {"ai_message", "wizard_message", "preview_test"})
        links_layout->addWidget(window_.help_button(key), 0, Qt::AlignLeft);
    side_layout->addWidget(links);
    side_layout->addWidget(
        label("Podgląd lokalny nie pobiera obrazów i obsługuje podstawowy HTML. Ostateczny "
              "wygląd sprawdź testem w docelowej poczcie.",
              "muted"));
    side_layout->addStretch();
    QScrollArea* side_scroll = vertical_scroll(side);

    auto [shown, shown_layout] = column();
    preview_heading = label("Wczytaj CSV i szablon, aby zobaczyć wiadomość.");
    shown_layout->addWidget(preview_heading);
    preview = new SafePreview;
    preview->setMinimumHeight(120);
    shown_layout->addWidget(preview, 1);

    auto* split = new QSplitter(Qt::Horizontal);
    split->setChildrenCollapsible(false);
    split->setHandleWidth(16);
    split->addWidget(side_scroll);
    split->addWidget(shown);
    split->setStretchFactor(1, 1);
    split->setSizes({320, 680});

    previous_button = button("← Poprzedni", [this] { move_preview(-1); });
    position_label = label("0 / 0", {}, false);
    following_button = button("Następny →", [this] { move_preview(1); });
    source_button = button("Źródło", [this] { show_source(); });
    message_test_button = button(
        "Wyślij test", [this] { send_test(); }, true);
    // The shown message's files sit in the free middle of this row: the preview keeps its height.
    preview_files = new ElidedLine;
    preview_files->setObjectName("muted");
    preview_files->setAccessibleName("Załączniki tej wiadomości");
    auto* navigation = row({previous_button, position_label, following_button});
    static_cast<QHBoxLayout*>(navigation->layout())->addWidget(preview_files, 1);
    static_cast<QHBoxLayout*>(navigation->layout())->addWidget(source_button);
    static_cast<QHBoxLayout*>(navigation->layout())->addWidget(message_test_button);

    auto [page, layout] = column();
    layout->addWidget(split, 1);
    layout->addWidget(navigation);
    return page;
}

// The form scrolls when the window is short; what the launch depends on, the summary and the
// approval, stays in view below it.
QWidget* WizardPage::build_sending_step() {
    auto [form_page, form_layout] = column();
    form_layout->addWidget(row({nullptr, window_.help_button("wizard_sending")}));
    auto [frame, card_layout] =
        card("Ustaw tempo wysyłki",
             "Odstępy są lekko losowane (±15%). Limit i postęp pozostają zapisane po restarcie.");
    card_layout->addWidget(build_schedule_form());
    form_layout->addWidget(frame);
    form_layout->addStretch();
    auto [page, layout] = column();
    layout->addWidget(vertical_scroll(form_page), 1);
    summary_notice = label({}, "notice");
    layout->addWidget(summary_notice);
    approval = new QCheckBox("Sprawdziłem treść, odbiorców oraz uprawnienie do wysyłki.");
    layout->addWidget(approval);
    return page;
}

QWidget* WizardPage::build_schedule_form() {
    auto* form_widget = new QWidget;
    auto* form = new QFormLayout(form_widget);
    form->setContentsMargins(0, 0, 0, 0);
    form->setVerticalSpacing(12);
    auto tall = [](QWidget* widget) {
        widget->setMinimumHeight(42);
        return widget;
    };

    hourly = new QSpinBox;
    hourly->setRange(1, 1000);
    hourly->setValue(12);
    form->addRow("Wiadomości na godzinę", tall(hourly));
    daily = new QSpinBox;
    daily->setRange(1, 10000);
    daily->setValue(50);
    form->addRow("Maksymalnie dziennie", tall(daily));
    auto summary = [this] { refresh_summary(); };
    connect(hourly, &QSpinBox::valueChanged, this, summary);
    connect(daily, &QSpinBox::valueChanged, this, summary);

    start_time = new QTimeEdit(QTime(9, 0));
    start_time->setDisplayFormat("HH:mm");
    end_time = new QTimeEdit(QTime(16, 0));
    end_time->setDisplayFormat("HH:mm");
    connect(start_time, &QTimeEdit::timeChanged, this, summary);
    connect(end_time, &QTimeEdit::timeChanged, this, summary);
    form->addRow("Godziny wysyłki",
                 row({tall(start_time), tall(label("–", {}, false)), tall(end_time), nullptr}));

    auto* days = new QWidget;
    auto* days_layout = new QHBoxLayout(days);
    days_layout->setContentsMargins(0, 0, 0, 0);
    days_layout->setSpacing(10);
    for (int i = 0; i < 7; ++i) {
        day_boxes[i] = new QCheckBox(QString::fromUtf8(DAY_CAPTIONS[i]));
        day_boxes[i]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        day_boxes[i]->setChecked(i < 5);
        connect(day_boxes[i], &QCheckBox::toggled, this, summary);
        days_layout->addWidget(tall(day_boxes[i]));
    }
    days_layout->addStretch();
    form->addRow("Dni tygodnia", days);

    zone_field = zone_box(system_zone_name());
    // The zone reads the send dates: the messages render again.
    connect(zone_field, &QComboBox::currentTextChanged, this, [this] { rebuild_soon(); });
    form->addRow("Strefa czasu", tall(zone_field));
    reply_to_field = new QLineEdit;
    reply_to_field->setPlaceholderText("Opcjonalny adres do odpowiedzi");
    reply_to_message = label({}, "warning");
    reply_to_message->hide();
    connect(reply_to_field, &QLineEdit::textChanged, this, [this] {
        check_reply_to();
        rebuild_soon();
    });
    auto* reply_to = new QWidget;
    auto* reply_to_layout = new QVBoxLayout(reply_to);
    reply_to_layout->setContentsMargins(0, 0, 0, 0);
    reply_to_layout->setSpacing(6);
    reply_to_layout->addWidget(tall(reply_to_field));
    reply_to_layout->addWidget(reply_to_message);
    form->addRow("Reply-To", reply_to);
    unsubscribe_field = new QLineEdit;
    unsubscribe_field->setPlaceholderText("Opcjonalnie: <mailto:wypisz@twojafirma.pl>");
    connect(unsubscribe_field, &QLineEdit::textChanged, this, [this] { rebuild_soon(); });
    form->addRow("List-Unsubscribe", tall(unsubscribe_field));
    level_form_labels(*form, 42);
    return form_widget;
}

// Every record would carry the same fault, so it is said once, where it is typed.
void WizardPage::check_reply_to() {
    QString problem;
    const QString typed = reply_to_field->text();
    // The field is optional: empty or blank text leaves problem empty, which also hides a warning
    // from an earlier keystroke.
    if (!typed.trimmed().isEmpty()) {
        try {
            // Called for its exception; the parsed address is dropped. The text goes in untrimmed,
            // and the refusal's own message becomes the warning.
            address(header(typed));
        } catch (const ValidationError& failure) {
            problem = failure.message;
        }
    }
    reply_to_message->setText(problem);
    reply_to_message->setVisible(!problem.isEmpty());
}

bool WizardPage::started() const {
    if (launched_campaign)
        return false;
    return !rows.empty() || !template_text.isEmpty() || !csv_path.isEmpty() ||
           !template_path.isEmpty() || current_step() > 0;
}

// A stack without pages reports -1, which is turned into 0 so that callers can count from it.
int WizardPage::current_step() const {
    const int index = steps->currentIndex();
    return index < 0 ? 0 : index;
}

void WizardPage::step(int index) {
    index = std::clamp(index, 0, 3);
    steps->setCurrentIndex(index);
    next_button->setVisible(index < 3);
    sending_test_button->setVisible(index == 3);
    launch_button->setVisible(index == 3);
    for (int i = 0; i < 4; ++i) {
        step_buttons[i]->setObjectName(i == index ? "primary" : "");
        // A changed object name selects its style rule only once the style is applied again.
        step_buttons[i]->style()->unpolish(step_buttons[i]);
        step_buttons[i]->style()->polish(step_buttons[i]);
    }
    // The button that led here may now be hidden; the keyboard goes on with the step itself.
    if (steps->isVisible())
        focus_step();
    rebuild();
}

void WizardPage::focus_step() {
    const std::array<QWidget*, 4> first{connect_button, fallback_field, template_button, hourly};
    first[std::size_t(current_step())]->setFocus(Qt::OtherFocusReason);
}

}  // namespace tellvane
