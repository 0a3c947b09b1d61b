/*
 * Shows the saved campaigns in a table and hands the selected one on to be opened or deleted.
 * build_campaigns creates the widgets and has to run before refresh_campaigns, which fills them. A
 * refresh replaces campaign_list and the table rows together and in the same order, so a row
 * number is also an index into the list. Both actions find their campaign through selected_id and
 * then leave the work to the window or the monitor.
 */
#include "ui/pages/campaigns_page.h"

#include "storage/store.h"
#include "ui/contain.h"
#include "ui/pages/campaign_counts.h"
#include "ui/pages/display_time.h"
#include "ui/pages/monitor_page.h"
#include "ui/status.h"
#include "ui/widgets.h"
#include "ui/window.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tellvane {

namespace {

// Zero-based position of "Stan" in the header list of build_campaigns; moving that column means
// changing this too.
constexpr int STATE_COLUMN = 1;

}  // namespace

CampaignsPage::CampaignsPage(Window& window) : QObject(&window), window_(window) {}

void CampaignsPage::build_campaigns() {
    QVBoxLayout* layout = window_.page("campaigns", "Kampanie",
                                       "Zapisany postęp, gotowe kolejki i kampanie do wznowienia.");
    layout->addWidget(
        row({button(
                 "Nowa kampania", [this] { window_.new_campaign(); }, true),
             nullptr, button("Usuń zaznaczoną", [this] { delete_selected_campaign(); }),
             button("Otwórz zaznaczoną", [this] { selected_campaign(); })}));
    // The state follows the name: on a narrow window the counts are what is scrolled to.
    campaigns_table = table({"Nazwa", "Stan", "Utworzono", "Skrzynka", "Wysłano", "Wcześniej",
                             "Pominięte", "Pozostało", "Błędy"},
                            {Column::name, Column::fit, Column::fit, Column::address, Column::fit,
                             Column::fit, Column::fit, Column::fit, Column::fit});
    // The clicked row and column are not taken from the signal; selected_campaign reads the
    // selection instead.
    connect(campaigns_table, &QTableWidget::cellDoubleClicked, this,
            [this] { contain([this] { selected_campaign(); }); });
    layout->addWidget(campaigns_table, 1);
    empty_notice = label(
        "Nie masz jeszcze kampanii. Utwórz pierwszą, wczytaj CSV i sprawdź "
        "wiadomości.",
        "notice");
    layout->addWidget(empty_notice);
}

void CampaignsPage::refresh_campaigns() {
    // The store already lists the newest first.
    campaign_list = window_.store.campaigns();
    // Read before the counts: a change that comes in between is counted at the next refresh.
    const QHash<qint64, qint64> revisions = window_.store.campaign_revisions();
    // The cache outlives a refresh, so it gets the new list before any counts are asked of it.
    counts_.keep_only(campaign_list);
    QList<QStringList> rows;
    rows.reserve(static_cast<qsizetype>(campaign_list.size()));
    for (const Campaign& campaign : campaign_list) {
        // A campaign without an entry in `revisions` is looked up with revision 0.
        const MessageCounts counts =
            counts_.counts(window_.store, campaign, revisions.value(campaign.id));
        // The cells follow the header order of build_campaigns. With 3 of 10 sent, 2 failed and 1
        // uncertain, the sent cell reads "3 / 10" and the last one 3.
        rows.append(
            {campaign.name, status_label(campaign.state),
             local_time_text(campaign.created, "dd.MM.yyyy HH:mm"), campaign_address(campaign),
             QStringLiteral("%1 / %2").arg(counts.sent).arg(counts.total),
             QString::number(counts.earlier), QString::number(counts.skipped),
             QString::number(counts.remaining), QString::number(counts.failed + counts.uncertain)});
    }
    // The rows have to be filled before the tooltips are set, because the loop below uses the
    // table items without a null check.
    fill_table(campaigns_table, rows);
    // The list has no room for when a campaign starts again by itself; its state says it when
    // pointed at, the monitor always.
    for (int r = 0; r < static_cast<int>(campaign_list.size()); ++r)
        campaigns_table->item(r, STATE_COLUMN)
            ->setToolTip(campaign_state_text(campaign_list[size_t(r)]));
    empty_notice->setVisible(campaign_list.empty());
}

// Qt can keep a current row after the selection is gone, so the row must be both current and
// selected. The check against the list's size keeps the index valid if the table has more rows
// than campaign_list.
std::optional<qint64> CampaignsPage::selected_id() const {
    const int current = campaigns_table->currentRow();
    const bool selected =
        current >= 0 && campaigns_table->selectionModel()->isRowSelected(current, QModelIndex());
    if (!selected || current >= static_cast<int>(campaign_list.size()))
        return std::nullopt;
    return campaign_list[size_t(current)].id;
}

void CampaignsPage::selected_campaign() {
    if (const std::optional<qint64> cid = selected_id())
        window_.open_campaign(*cid);
}

// Unlike opening, deleting without a selection tells the user what to do. The list is not
// refreshed here after the call.
void CampaignsPage::delete_selected_campaign() {
    const std::optional<qint64> cid = selected_id();
    if (!cid) {
        window_.error("Zaznacz kampanię w tabeli.");
        return;
    }
    window_.monitor().delete_campaign(*cid);
}

}  // namespace tellvane
