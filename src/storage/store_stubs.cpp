#include "core/errors.h"
#include "storage/store.h"

// Temporary bodies so the tree builds while the operations are written.
namespace tellvane {

namespace {
// [[noreturn]] is what lets the functions below promise a value or a reference without a return
// statement; control must never come back from here.
[[noreturn]] void todo() {
    throw RuntimeError(QStringLiteral("Operacja niedostępna."));
}
}  // namespace

// Parameters stay unnamed because nothing uses them. When an operation gets its real body
// elsewhere, its stub has to go, since two definitions of one member do not link.
QString Store::held(sqlite::Connection&, const QString&) {
    todo();
}
std::vector<Record>& Store::annotate(std::vector<Record>&) const {
    todo();
}
qint64 Store::create_campaign(const QString&, const Json&, const Schedule&,
                              const std::vector<Record>&) const {
    todo();
}
std::vector<Campaign> Store::campaigns() const {
    todo();
}
std::vector<UnfinishedCampaign> Store::unfinished_campaigns() const {
    todo();
}
Campaign Store::campaign(qint64) const {
    todo();
}
std::vector<Record> Store::messages(qint64) const {
    todo();
}
void Store::state(qint64, const QString&, const QString&) const {
    todo();
}
void Store::update_schedule(qint64, const Schedule&, std::optional<double>) const {
    todo();
}
QString Store::delete_campaign(qint64) const {
    todo();
}
void Store::pause_all(const QString&) const {
    todo();
}
std::optional<qint64> Store::active() const {
    todo();
}
Reservation Store::reserve(double, qint64) const {
    todo();
}
// An overload separate from the one above; each needs its own definition.
Reservation Store::reserve(double, const Record&, const Json&, const Schedule&) const {
    todo();
}
void Store::finish(qint64, const QString&, const QString&, const QString&,
                   std::optional<double>) const {
    todo();
}
void Store::resolve(qint64, bool) const {
    todo();
}
int Store::retry_failed(qint64) const {
    todo();
}
QStringList Store::suppressions() const {
    todo();
}
void Store::suppress(const QString&) const {
    todo();
}
void Store::unsuppress(const QString&) const {
    todo();
}
std::vector<Attempt> Store::history(int) const {
    todo();
}
HistoryReset Store::reset_send_history() const {
    todo();
}
void Store::backup(const QString&) const {
    todo();
}
int Store::import_legacy(const QString&) const {
    todo();
}

}  // namespace tellvane
