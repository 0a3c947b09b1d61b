/*
 * Shows a warning box about an unfinished campaign, turns the button pressed into an answer, and
 * hands resume and open on to the window, while create_new and cancel change nothing here.
 */
#include "ui/dialogs/unfinished_choice.h"

#include "ui/prompts.h"
#include "ui/window.h"

namespace tellvane {

UnfinishedAnswer unfinished_choice(Window& window, const UnfinishedCampaign& campaign) {
    // One flag picks both the first button's caption and the answer it returns, so the two agree:
    // with an uncertain count of 1 the button reads "Otwórz istniejącą" and gives open.
    const bool resumable = campaign.uncertain == 0 && campaign.campaign.state != u"running";
    ChoiceBox box;
    box.icon = PromptIcon::warning;
    box.title = "Niedokończona kampania";
    box.text = "Masz niedokończoną kampanię.";
    box.informative = QStringLiteral(
                          "%1\nWysłano: %2 / %3\nPozostało: %4\n\nUtworzenie kolejnej "
                          "kampanii z tą samą listą może być mylące.")
                          .arg(campaign.campaign.name)
                          .arg(campaign.sent)
                          .arg(campaign.total)
                          .arg(campaign.remaining);
    box.buttons = {{resumable ? "Wznów istniejącą" : "Otwórz istniejącą", ButtonRole::accept},
                   {"Utwórz nową mimo to", ButtonRole::destructive},
                   {"Anuluj", ButtonRole::reject}};
    // The cases follow the order of box.buttons, so reordering the buttons means reordering these;
    // the default covers Anuluj at position 2 and whatever else comes back.
    switch (window.prompts().choice(&window, box)) {
        case 0:
            return resumable ? UnfinishedAnswer::resume : UnfinishedAnswer::open;
        case 1:
            return UnfinishedAnswer::create_new;
        default:
            return UnfinishedAnswer::cancel;
    }
}

void act_on_unfinished(Window& window, const UnfinishedCampaign& campaign,
                       UnfinishedAnswer answer) {
    if (answer != UnfinishedAnswer::resume && answer != UnfinishedAnswer::open)
        return;
    if (answer == UnfinishedAnswer::resume)
        window.resume_campaign(campaign.campaign.id);
    else
        window.open_campaign(campaign.campaign.id);
}

}  // namespace tellvane
