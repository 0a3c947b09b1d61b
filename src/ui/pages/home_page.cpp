/*
 * Builds the start page once, then refills its labels and buttons from the store and the connected
 * account at each refresh. refresh_home takes the first unfinished campaign the store lists, keeps
 * it in latest_unfinished and shapes the resume bar around it; the bar's button refreshes again
 * before it acts, so a click works on the present state and not on what was drawn earlier.
 * build_home has to run before refresh_home, which writes to widgets created there. The start-up
 * offer reads the store by itself and leaves the resuming or opening to the window.
 */
#include "ui/pages/home_page.h"

#include "storage/store.h"
#include "ui/pages/campaign_counts.h"
#include "ui/pages/wizard_page.h"
#include "ui/prompts.h"
#include "ui/status.h"
#include "ui/widgets.h"
#include "ui/window.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tellvane {

HomePage::HomePage(Window& window) : QObject(&window), window_(window) {}

void HomePage::build_home() {
    QVBoxLayout* layout = window_.page("home", "Dobre wiadomości zaczynają się tutaj.",
                                       "Przygotuj kampanię w czterech prostych krokach.", true);
    layout->addWidget(build_resume_bar());

    auto [start_card, start_layout] =
        card("AI pisze. Ty sprawdzasz. Program wysyła.",
             "Wczytaj kontakty i treść przygotowaną z dowolnym AI. Przed wysyłką zobaczysz każdą "
             "spersonalizowaną wiadomość.");
    // Offered only while there is a draft to go back to, at the step it was left on.
    continue_button = button("Kontynuuj wersję roboczą", [this] { window_.show_page("wizard"); });
    start_layout->addWidget(row({button(
                                     "Utwórz kampanię", [this] { window_.new_campaign(); }, true),
                                 continue_button, nullptr}));
    layout->addWidget(start_card);

    auto [place_card, place_layout] = card("Twoje miejsce pracy");
    // Left empty here; refresh_home writes the text, so the card has no counts until the first
    // refresh.
    summary = label({});
    place_layout->addWidget(summary);
    place_layout->addWidget(
        row({button("Podłącz pocztę", [this] { window_.account_dialog(); }),
             button("Otwórz kampanie", [this] { window_.show_page("campaigns"); }), nullptr}));
    layout->addWidget(place_card);

    layout->addWidget(
        label("Komputer musi być włączony, połączony z internetem i mieć otwartą "
              "aplikację. Po zamknięciu lub restarcie wznowisz kampanię ręcznie.",
              "notice"));
    layout->addStretch();
}

QFrame* HomePage::build_resume_bar() {
    resume_bar = new QFrame;
    resume_bar->setObjectName("resumeBar");
    auto* layout = new QHBoxLayout(resume_bar);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(12);
    resume_text = label({}, "resumeText", false);
    resume_button = button(
        "Wznów", [this] { resume_latest_campaign(); }, true);
    layout->addWidget(resume_text, 1);
    layout->addWidget(resume_button);
    // Starts hidden, since its text is empty until refresh_home finds an unfinished campaign.
    resume_bar->hide();
    return resume_bar;
}

// An empty optional means "not read yet", an empty vector means "none". refresh_home passes the
// list it has just read, which spares a second query.
QString HomePage::summary_text(std::optional<std::vector<UnfinishedCampaign>> unfinished) const {
    if (!unfinished)
        unfinished = window_.store.unfinished_campaigns();
    const QString email = member_text(window_.account, "email");
    QString text = QStringLiteral("Skrzynka: %1\nZapisane kampanie: %2\nWykluczenia: %3")
                       .arg(email.isEmpty() ? QStringLiteral("jeszcze niepołączona") : email,
                            QString::number(window_.store.campaigns().size()),
                            QString::number(window_.store.suppressions().size()));
    // The line is left out at zero, so the text has three lines or four.
    if (!unfinished->empty())
        text += QStringLiteral("\nNiedokończone kampanie: %1").arg(unfinished->size());
    return text;
}

void HomePage::refresh_home() {
    continue_button->setVisible(window_.wizard().started());
    std::vector<UnfinishedCampaign> unfinished = window_.store.unfinished_campaigns();
    summary->setText(summary_text(unfinished));
    // Cleared first, so that a campaign finished or deleted since the last refresh does not linger
    // when the list is now empty.
    latest_unfinished.reset();
    if (!unfinished.empty())
        latest_unfinished = unfinished.front();
    resume_bar->setVisible(latest_unfinished.has_value());
    if (!latest_unfinished)
        return;

    const UnfinishedCampaign& latest = *latest_unfinished;
    const Campaign& campaign = latest.campaign;
    QString text = QStringLiteral("Niedokończona: %1 • Wysłano: %2 / %3 • Pozostało: %4")
                       .arg(campaign.name, QString::number(latest.sent),
                            QString::number(latest.total), QString::number(latest.remaining));
    if (latest.uncertain > 0)
        text += QStringLiteral(" • Niepewne: %1").arg(latest.uncertain);
    resume_text->setText(text);
    resume_bar->setToolTip(plain_tooltip(
        QStringLiteral("%1\nSkrzynka: %2\nStan: %3")
            .arg(campaign.name, campaign_address(campaign), status_label(campaign.state))));

    // Uncertainty outranks the campaign's state: with 2 uncertain messages the button is disabled
    // and points to the history, even when the campaign is running.
    const bool unknown_outcome = latest.uncertain > 0;
    resume_button->setEnabled(!unknown_outcome);
    resume_button->setText(unknown_outcome                ? QStringLiteral("Sprawdź historię")
                           : campaign.state == u"running" ? QStringLiteral("Otwórz")
                                                          : QStringLiteral("Wznów"));
}

void HomePage::resume_latest_campaign() {
    // The bar may be older than the store, so the campaign is chosen again before anything is done
    // with it.
    refresh_home();
    if (!latest_unfinished) {
        window_.info("Nie ma niedokończonej kampanii.");
        return;
    }
    // A copy, so that what follows does not depend on latest_unfinished, which every refresh_home
    // resets.
    const Campaign campaign = latest_unfinished->campaign;
    if (campaign.state != u"running")
        window_.resume_campaign(campaign.id);
    else
        window_.open_campaign(campaign.id);
}

void HomePage::offer_unfinished_on_startup() {
    if (startup_offer_done || window_.closing)
        return;
    // Set before the search, so a start with nothing to offer uses up the offer too. A call made
    // while the window is closing returns earlier and does not.
    startup_offer_done = true;
    // A campaign the user stopped was stopped on purpose; asking about it at every start would
    // be nagging, unless a message of it waits for the user's word on its outcome. The home page
    // still shows it, to resume when they want.
    const std::vector<UnfinishedCampaign> unfinished = window_.store.unfinished_campaigns();
    // The first match in the store's order wins: a stopped campaign with no uncertain message is
    // passed over, and a paused one after it is offered.
    const auto offered =
        std::find_if(unfinished.begin(), unfinished.end(), [](const UnfinishedCampaign& u) {
            return u.campaign.state != u"stopped" || u.uncertain > 0;
        });
    if (offered == unfinished.end())
        return;
    // Refers into `unfinished`, which stays alive and unchanged until the function returns, so it
    // is still valid after the question.
    const UnfinishedCampaign& latest = *offered;

    ChoiceBox box;
    box.icon = PromptIcon::information;
    box.title = QStringLiteral("Niedokończona kampania");
    box.text = QStringLiteral("Masz niedokończoną kampanię.");
    box.informative = QStringLiteral(
                          "%1\nWysłano: %2 / %3\nPozostało: %4\n\nMożesz kontynuować tę samą "
                          "kolejkę bez ponownego tworzenia kampanii.")
                          .arg(latest.campaign.name, QString::number(latest.sent),
                               QString::number(latest.total), QString::number(latest.remaining));
    const bool resumable = latest.uncertain == 0;
    if (resumable)
        box.buttons.push_back({QStringLiteral("Wznów kampanię"), ButtonRole::accept});
    box.buttons.push_back({QStringLiteral("Otwórz szczegóły"), ButtonRole::action});
    box.buttons.push_back({QStringLiteral("Później"), ButtonRole::reject});

    const int chosen = window_.prompts().choice(&window_, box);
    // The answer is an index into box.buttons. With the resume button the list is resume 0,
    // details 1, later 2; without it details moves to 0 and later to 1. An answer that matches
    // neither branch, such as later, does nothing.
    const int open_index = resumable ? 1 : 0;
    if (resumable && chosen == 0) {
        window_.resume_campaign(latest.campaign.id);
    } else if (chosen == open_index) {
        window_.open_campaign(latest.campaign.id);
    }
}

}  // namespace tellvane
