/*
 * Turns rows of a recipient list into Records by filling a template, its subject and its headers
 * for each recipient. The render functions all go through render_row, which copies the row's data
 * into a record and hands it to fill; fill runs the checks and throws ValidationError, and
 * render_row turns that into the status "invalid" with a reason, so one bad row does not stop a
 * list. A ZoneLookup is shared by the rows of one call, or of one range when render_all splits its
 * work. A record may let its body go after rendering; content_of then makes the body and source
 * again, which works only with the template, row and unsubscribe link used the first time.
 */
#include "message/render.h"

#include "core/address.h"
#include "core/errors.h"
#include "core/workers.h"
#include "core/zone.h"
#include "message/fingerprint.h"
#include "message/header_values.h"
#include "message/subject.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace tellvane {

namespace {

// The zone is looked up only when a row needs it, and then once for all rows.
class ZoneLookup {
  public:
    explicit ZoneLookup(const QString& name) : name_(name) {}
    // The reference points into this object, so it is good only while the lookup lives.
    const std::optional<QTimeZone>& get() {
        if (!looked_up_) {
            zone_ = find_zone(name_);
            looked_up_ = true;
        }
        return zone_;
    }

  private:
    QString name_;
    // Kept apart from zone_ because an empty zone_ is also a possible answer: a name that finds
    // nothing is then not looked up again for the next row.
    bool looked_up_ = false;
    std::optional<QTimeZone> zone_;
};

// HEADER_FIELDS' aliases in the same order, made once rather than for every row.
const QStringList& header_aliases() {
    // A function-local static is initialised once even when several threads of render_all arrive
    // together, and is only read afterwards. "Reply-To" becomes "reply_to".
    static const QStringList aliases = [] {
        QStringList names;
        for (const QString& name : HEADER_FIELDS)
            names << name.toLower().replace(u'-', u'_');
        return names;
    }();
    return aliases;
}

// The checked value of one header, or empty when neither the row nor the wizard sets it.
QString header_value(const QString& name, const QString& alias, const Fields& values,
                     const Fields& defaults) {
    // A column under the exact name wins even when its cell is empty.
    QString value = values.contains(name) ? values.value(name) : values.value(alias);
    // An empty cell under the exact name hides the alias column but not the default. With
    // "Reply-To" empty and "reply_to" filled, the alias cell is ignored and the wizard's value is
    // used.
    if (value.isEmpty())
        value = defaults.value(name);
    if (value.isEmpty())
        return {};
    return checked_header_value(name, header(value));
}

// The row's values, with the ${wypisz} link for `email` when the template names it and the row
// has no column of its own of that name; `copy` holds them then.
const Fields& with_unsubscribe(const Template& tmpl, const Fields& values,
                               const UnsubscribeLink& link, const QString& email, Fields& copy) {
    // The result refers either to `values` or to `copy`, so both must outlive its use. The row's
    // values are copied only when the link really has to be added.
    if (!tmpl.uses(UNSUBSCRIBE_VARIABLE) || values.contains(UNSUBSCRIBE_VARIABLE))
        return values;
    const QString mailto = link.mailto(email);
    // Without a link the placeholder could not be filled, so the row is refused rather than
    // rendered with a gap.
    if (mailto.isEmpty())
        throw ValidationError(UNSUBSCRIBE_NEEDS_SENDER);
    copy = values;
    copy.set(UNSUBSCRIBE_VARIABLE, mailto);
    return copy;
}

QString active_column_message(const QString& column) {
    return QStringLiteral(
               "Wartość z kolumny '%1' wstawia do wiadomości aktywne elementy (np. skrypt, "
               "formularz lub link javascript:). Popraw ją w pliku z odbiorcami.")
        .arg(column);
}

// Everything after the import error, in the order the checks must run; throws the reason.
void fill(Record& record, const Template& tmpl, const Fields& row_values, ZoneLookup& zone,
          bool is_html, const Fields& defaults, bool ignore_invalid_send_date,
          const UnsubscribeLink& link) {
    if (tmpl.blank())
        throw ValidationError(QStringLiteral("Wybierz szablon HTML."));
    if (tmpl.active_content())
        throw ValidationError(
            QStringLiteral("HTML zawiera aktywne elementy. Użyj statycznego szablonu e-mail."));
    // Must come before the link and the fingerprint, which are both built from the address in this
    // form.
    record.email = address(record.email);
    Fields linked;
    const Fields& values = with_unsubscribe(tmpl, row_values, link, record.email, linked);
    // A subject of white space alone counts as missing. The default is taken before filling, so it
    // may hold placeholders too.
    if (record.subject.trimmed().isEmpty())
        record.subject = defaults.value(QStringLiteral("Subject"));
    const QString filled = header(fill_subject(record.subject, values));
    if (filled.isEmpty())
        throw ValidationError(QStringLiteral("Pusty temat wiadomości."));
    record.subject = filled;
    if (const QString problem = tmpl.check(values); !problem.isEmpty())
        throw ValidationError(problem);
    // Points at the subject in the record, which must therefore have its final text by now.
    // content_of passes the same stored subject to get the same body.
    const Filling how{is_html, &record.subject};
    record.html = tmpl.fill(values, how);
    // Runs after the body is stored, so a record refused here is invalid and still has a body.
    if (const std::optional<QString> column = tmpl.active_column(values, how))
        throw ValidationError(active_column_message(*column));

    const QString date = values.value(QStringLiteral("send_date"));
    // The zone is asked for only inside this branch, so a list without send dates never looks it
    // up. A blank cell leaves send_after at 0.
    if (!date.trimmed().isEmpty()) {
        try {
            record.send_after = send_date(date, zone.get());
        } catch (const ValidationError&) {
            if (!ignore_invalid_send_date)
                throw;
            // The same value as for a row without a date: the record stays valid and its date is
            // dropped.
            record.send_after = 0;
        }
    }

    bool our_unsubscribe = false;
    for (qsizetype i = 0; i < HEADER_FIELDS.size(); ++i) {
        const QString& name = HEADER_FIELDS[i];
        // Reads the row's own values, not `values`, so the link added for the template is not
        // taken for a header column.
        QString value = header_value(name, header_aliases()[i], row_values, defaults);
        // Our own link is the last choice, after the row and the defaults. The flag remembers that
        // it was used, because the list id below is added only along with it.
        if (value.isEmpty() && link.header && name == u"List-Unsubscribe") {
            if (const QString mailto = link.mailto(record.email); !mailto.isEmpty()) {
                value = checked_header_value(name, u'<' + mailto + u'>');
                our_unsubscribe = true;
            }
        }
        if (!value.isEmpty())
            record.headers.set(name, value);
    }
    // A reply with no References of its own refers to the message it answers. This waits for the
    // loop to end, when both fields have had their chance to be set.
    if (record.headers.contains(QStringLiteral("In-Reply-To")) &&
        !record.headers.contains(QStringLiteral("References")))
        record.headers.set(QStringLiteral("References"),
                           record.headers.value(QStringLiteral("In-Reply-To")));
    if (our_unsubscribe)
        if (const QString list = link.list_id(); !list.isEmpty())
            record.headers.set(LIST_ID, list);
    // Comes last, when address, subject and body are final; the attachments were put in by
    // render_row before the call. Headers and the send time are not part of it.
    record.fingerprint =
        compute_fingerprint(record.email, record.subject, record.html, record.attachments);
}

Record render_row(const Template& tmpl, const CsvRow& row, ZoneLookup& zone, bool is_html,
                  const Fields& defaults, bool ignore_invalid_send_date,
                  const std::vector<Attachment>& campaign_files, Bodies bodies,
                  const UnsubscribeLink& link) {
    Record record;
    record.line = row.line;
    record.email = row.values.value(QStringLiteral("email"));
    record.subject = row.values.value(QStringLiteral("subject"));
    record.source = bodies == Bodies::kept ? RecordSource::of_row(row.values, is_html)
                                           : RecordSource::released(is_html);
    record.status = QStringLiteral("pending");
    // The row's own files go before the campaign's, and this order reaches the fingerprint. It
    // must be done before fill, which computes it.
    if (!row.attachments.empty() || !campaign_files.empty()) {
        record.attachments.reserve(row.attachments.size() + campaign_files.size());
        record.attachments.insert(record.attachments.end(), row.attachments.begin(),
                                  row.attachments.end());
        record.attachments.insert(record.attachments.end(), campaign_files.begin(),
                                  campaign_files.end());
    }
    // An import error is reported ahead of an attachment error, and either one keeps fill from
    // running. Only ValidationError marks the row; any other exception leaves the function.
    try {
        if (!row.error.isEmpty())
            throw ValidationError(row.error);
        if (!row.attachment_error.isEmpty())
            throw ValidationError(row.attachment_error);
        fill(record, tmpl, row.values, zone, is_html, defaults, ignore_invalid_send_date, link);
    } catch (const ValidationError& error) {
        // What fill had set before it threw stays in the record, so an invalid record may show a
        // cleaned address, a filled subject or even a body.
        record.status = QStringLiteral("invalid");
        record.reason = error.message;
        record.fingerprint.clear();
    }
    // Has to follow fill, since the fingerprint needs the body. The exchange empties record.html
    // and measures the old bytes before they are freed; refused records are released as well.
    if (bodies == Bodies::released) {
        record.released = true;
        record.released_size = std::exchange(record.html, QByteArray()).size();
    }
    return record;
}

}  // namespace

Record render(const Template& tmpl, const CsvRow& row, const QString& zone, bool is_html,
              const Fields& defaults, bool ignore_invalid_send_date,
              const std::vector<Attachment>& campaign_files, const UnsubscribeLink& unsubscribe) {
    ZoneLookup lookup(zone);
    return render_row(tmpl, row, lookup, is_html, defaults, ignore_invalid_send_date,
                      campaign_files, Bodies::kept, unsubscribe);
}

// Builds a Template on each call; for many rows, build one and pass it, or use render_all.
Record render(const QString& template_text, const CsvRow& row, const QString& zone, bool is_html,
              const Fields& defaults, bool ignore_invalid_send_date,
              const std::vector<Attachment>& campaign_files, const UnsubscribeLink& unsubscribe) {
    return render(Template(template_text), row, zone, is_html, defaults, ignore_invalid_send_date,
                  campaign_files, unsubscribe);
}

std::vector<Record> render_all(const QString& template_text, const std::vector<CsvRow>& rows,
                               const QString& zone, bool is_html, const Fields& defaults,
                               bool ignore_invalid_send_date,
                               const std::vector<Attachment>& campaign_files, Progress* progress,
                               Bodies bodies, const UnsubscribeLink& unsubscribe) {
    return render_all(Template(template_text), rows, zone, is_html, defaults,
                      ignore_invalid_send_date, campaign_files, progress, bodies, unsubscribe);
}

std::vector<Record> render_all(const Template& tmpl, const std::vector<CsvRow>& rows,
                               const QString& zone, bool is_html, const Fields& defaults,
                               bool ignore_invalid_send_date,
                               const std::vector<Attachment>& campaign_files, Progress* progress,
                               Bodies bodies, const UnsubscribeLink& unsubscribe) {
    // Sized in advance so that each range writes only its own elements: no lock is needed and the
    // records keep the order of the rows.
    std::vector<Record> records(rows.size());
    auto render_range = [&](std::size_t begin, std::size_t end) {
        // One zone object per thread: QTimeZone does not promise to be shareable.
        ZoneLookup lookup(zone);
        // Counted in runs of rows, so that eight threads do not contend for the count at
        // every row.
        constexpr std::size_t RUN = 64;
        for (std::size_t i = begin; i < end; ++i) {
            records[i] = render_row(tmpl, rows[i], lookup, is_html, defaults,
                                    ignore_invalid_send_date, campaign_files, bodies, unsubscribe);
            // The second condition counts the rest of a range. For 150 rows the steps are 64, 64
            // and 22: at the last row i - begin is 149, and 149 % 64 + 1 = 22. Cancelling is
            // looked at just as often.
            if ((i - begin + 1) % RUN == 0 || i + 1 == end) {
                count_steps(progress, static_cast<long long>((i - begin) % RUN + 1));
                stop_if_cancelled(progress);
            }
        }
    };
    // The wizard renders every row again after each change; for a large list the rows are
    // shared out so the user does not wait on one core.
    in_ranges(rows.size(), 2000, render_range);
    return records;
}

std::vector<Record> render_rows(const Template& tmpl, std::span<const CsvRow> rows,
                                const QString& zone, bool is_html, const Fields& defaults,
                                bool ignore_invalid_send_date,
                                const std::vector<Attachment>& campaign_files) {
    // Works in the calling thread, keeps the bodies and passes a default UnsubscribeLink.
    ZoneLookup lookup(zone);
    std::vector<Record> records;
    records.reserve(rows.size());
    for (const CsvRow& row : rows)
        records.push_back(render_row(tmpl, row, lookup, is_html, defaults, ignore_invalid_send_date,
                                     campaign_files, Bodies::kept, {}));
    return records;
}

RecordContent content_of(const Template& tmpl, const Record& record, const CsvRow& row,
                         const UnsubscribeLink& unsubscribe) {
    if (!record.released)
        return {record.html, record.source};
    // A wrong row is a mistake of the caller, not of the list, hence logic_error and not
    // ValidationError.
    if (row.line != record.line)
        throw std::logic_error("a released record's content was asked of another row");
    // A record refused before its template was filled had no body.
    Fields linked;
    // Takes the same steps as fill did, with the address and subject already in their final form
    // in the record.
    QByteArray body =
        record.released_size > 0
            ? tmpl.fill(with_unsubscribe(tmpl, row.values, unsubscribe, record.email, linked),
                        Filling{record.is_html(), &record.subject})
            : QByteArray();
    if (body.size() != record.released_size)
        throw std::logic_error("a released body was filled from another template");
    // The source is made from the row's own values, without the added link, just as render_row
    // makes it for a record that keeps its content.
    return {std::move(body), RecordSource::of_row(row.values, record.is_html())};
}

// Pairs the line number with the cell's text as written, for dates that fill would refuse or, when
// told to ignore them, replace with 0.
std::vector<std::pair<int, QString>> invalid_send_date_rows(const std::vector<CsvRow>& rows,
                                                            const QString& zone) {
    ZoneLookup lookup(zone);
    std::vector<std::pair<int, QString>> invalid;
    for (const CsvRow& row : rows) {
        const QString value = row.values.value(QStringLiteral("send_date"));
        if (value.trimmed().isEmpty())
            continue;
        try {
            // The time itself is not needed; only whether reading it throws.
            send_date(value, lookup.get());
        } catch (const ValidationError&) {
            invalid.emplace_back(row.line, value);
        }
    }
    return invalid;
}

}  // namespace tellvane
