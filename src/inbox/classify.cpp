/*
 * Sorts one received message into a finding: a complaint, a bounce, an unsubscribe request, an
 * automatic reply, a plain reply or nothing. The raw bytes are parsed once, then a chain of tests
 * runs from machine-made reports to human words, and the first that matches decides. A report test
 * that returns no value passes the message on, while a finding of kind none ends the chain. Each
 * result is built by one helper that also gathers the message identifiers it refers to.
 */
#include "inbox/classify.h"

#include "core/address.h"
#include "core/errors.h"
#include "inbox/auto_reply.h"
#include "inbox/notice.h"
#include "inbox/received_mail.h"
#include "inbox/removal_request.h"
#include "inbox/report_fields.h"
#include "inbox/text_scan.h"
#include "inbox/why.h"
#include "message/unsubscribe_token.h"

#include <optional>

namespace tellvane {

namespace {

// A value that address() rejects becomes an empty string, which callers take as recipient unknown.
QString canonical(const QString& value) {
    try {
        return address(value);
    } catch (const ValidationError&) {
        return {};
    }
}

// The leading "class.subject.detail" of a Status value, empty when it has none.
QString status_code(const QString& value) {
    const QString code = value.trimmed().section(u' ', 0, 0);
    const QStringList parts = code.split(u'.');
    // Three parts mean at least two dots, so code[0] exists when it is read. Nine characters fit
    // one class digit, two dots and two numbers of three digits.
    if (parts.size() != 3 || code.size() > 9 ||
        !(code[0] == u'2' || code[0] == u'4' || code[0] == u'5'))
        return {};
    for (const QString& part : parts) {
        bool number = !part.isEmpty() && part.size() <= 3;
        for (const QChar c : part)
            number = number && c.isDigit() && c.unicode() < 0x80;
        if (!number)
            return {};
    }
    return code;
}

class Reading {
  public:
    explicit Reading(QByteArrayView raw) : mail_(read_received(raw)) {}

    Finding classify() {
        if (mail_.headers.empty())
            return with_kind(FINDING_NONE, WHY_NOT_MAIL);
        // Must come before the tests below: with_kind takes a report's quoted identifiers from
        // text_, and both bounce tests fall back on it or read it directly.
        text_ = read_notice_text(mail_);
        if (auto found = complaint())
            return *found;
        // Settled ahead of the later tests, so a receipt that also carries threading headers is
        // not counted as a reply.
        if (part_of({u"message/disposition-notification"}))
            return with_kind(FINDING_NONE, WHY_READ_RECEIPT, true);
        if (auto found = delivery_report())
            return *found;
        if (auto found = failure_notice())
            return *found;
        // A token in the subject outranks signs of an automatic reply, and those outrank a removal
        // phrase, so an absence notice containing such a phrase stays an automatic reply.
        if (const QString token = unsubscribe_token_in(mail_.subject); !token.isEmpty()) {
            Finding f = from_sender(FINDING_UNSUBSCRIBE, WHY_TOKEN);
            f.unsubscribe_token = token;
            return f;
        }
        if (const QString sign = auto_reply_sign(mail_); !sign.isEmpty())
            return from_sender(FINDING_AUTO_REPLY, WHY_AUTO_REPLY.arg(sign));
        if (const QString phrase = removal_phrase(mail_, human_text(mail_)); !phrase.isEmpty())
            return from_sender(FINDING_UNSUBSCRIBE, WHY_PHRASE.arg(phrase));
        if (!mail_.replied_ids.isEmpty())
            return from_sender(FINDING_REPLY, WHY_REPLY);
        return with_kind(FINDING_NONE, WHY_NOTHING);
    }

  private:
    // A report names the returned message first: its own part, then the copy quoted in its
    // text, then the threading headers some servers add.
    Finding with_kind(const QString& kind, const QString& why, bool report = false) const {
        Finding f;
        f.kind = kind;
        f.why = why;
        // An identifier without "@" is none we could have written.
        auto add = [&f](const QString& id) {
            if (id.contains(u'@') && !f.referenced_ids.contains(id) &&
                f.referenced_ids.size() < MAX_REFERENCED_IDS)
                f.referenced_ids << id;
        };
        // Order matters, since the first identifier kept becomes message_id. Once
        // MAX_REFERENCED_IDS are held, later sources add nothing.
        if (report) {
            for (const ReceivedPart& part : mail_.parts)
                add(part.message_id);
            for (const QString& id : text_.quoted_ids)
                add(id);
        }
        for (const QString& id : mail_.replied_ids)
            add(id);
        f.message_id = f.referenced_ids.value(0);
        return f;
    }

    Finding from_sender(const QString& kind, const QString& why) const {
        Finding f = with_kind(kind, why);
        // Whoever wrote the message is the recipient the finding is about; an unusable From leaves
        // the field empty.
        f.recipient = canonical(mail_.from);
        return f;
    }

    // The pointer leads into mail_.parts and is null when nothing matches; the earliest part wins,
    // whatever the order of `types`.
    const ReceivedPart* part_of(std::initializer_list<const char16_t*> types) const {
        for (const ReceivedPart& part : mail_.parts)
            for (const char16_t* type : types)
                if (part.type == QStringView(type))
                    return &part;
        return nullptr;
    }

    QString returned_recipient() const {
        for (const ReceivedPart& part : mail_.parts)
            if (!part.headers.empty())
                if (const QStringList found = addresses_in(part.headers.value(u"To"));
                    !found.isEmpty())
                    return found.front();
        return {};
    }

    std::optional<Finding> complaint() const {
        const ReceivedPart* report = part_of({u"message/feedback-report"});
        if (!report)
            return std::nullopt;
        const std::vector<MailHeaders> groups = field_groups(report->text);
        const MailHeaders fields = groups.empty() ? MailHeaders() : groups.front();
        const QString type = collapsed(fields.value(u"Feedback-Type")).toLower();
        // These types are no complaint, and returning a finding rather than nullopt keeps the
        // later tests from judging the message.
        if (type == u"not-spam" || type == u"auth-failure")
            return with_kind(FINDING_NONE, WHY_FEEDBACK_OTHER.arg(type), true);
        Finding f =
            with_kind(FINDING_COMPLAINT,
                      WHY_COMPLAINT.arg(type.isEmpty() ? QStringLiteral("abuse") : type), true);
        const QStringList named = addresses_in(fields.value(u"Original-Rcpt-To"));
        f.recipient = named.isEmpty() ? returned_recipient() : named.front();
        // A missing type reads "abuse" in the reason but stays empty here.
        f.diagnostic = type;
        return f;
    }

    // The recipient group a report is about: the first that failed, else the first delayed,
    // else the first with a status.
    static const MailHeaders* decisive(const std::vector<MailHeaders>& groups) {
        // The outer loop runs over the actions, so a failed group wins even when it follows a
        // delayed one. The result points into `groups`, which must outlive it.
        for (const char16_t* wanted : {u"failed", u"delayed"})
            for (const MailHeaders& group : groups)
                if (group.value(u"Action").trimmed().compare(QStringView(wanted),
                                                             Qt::CaseInsensitive) == 0)
                    return &group;
        for (const MailHeaders& group : groups)
            if (group.has(u"Action") || !status_code(group.value(u"Status")).isEmpty())
                return &group;
        return nullptr;
    }

    std::optional<Finding> delivery_report() const {
        std::vector<MailHeaders> groups;
        for (const ReceivedPart& part : mail_.parts)
            if (part.type == u"message/delivery-status" ||
                part.type == u"message/global-delivery-status") {
                std::vector<MailHeaders> found = field_groups(part.text);
                // The first group is about the message; a report that has only one puts its
                // recipient's fields there.
                if (found.size() > 1)
                    found.erase(found.begin());
                groups.insert(groups.end(), found.begin(), found.end());
            }
        const MailHeaders* group = decisive(groups);
        if (!group)
            return std::nullopt;
        const QString action = group->value(u"Action").trimmed().toLower();
        QString diagnostic = collapsed(untyped(group->value(u"Diagnostic-Code")));
        QString status = status_code(group->value(u"Status"));
        // Each fallback runs only while the status is still empty: first the report's own field,
        // then a code inside the diagnostic, then the notice text.
        if (status.isEmpty())
            status = enhanced_status_in(diagnostic);
        if (status.isEmpty())
            status = text_.status;
        if (diagnostic.isEmpty())
            diagnostic = text_.diagnostic;

        QString kind;
        QString why;
        // The branch order carries the rules: delayed is soft even with status 5.0.0, failed with
        // 4.4.7 is soft because the status is tested first, and failed with no status is hard.
        if (action == u"delivered" || action == u"relayed" || action == u"expanded") {
            kind = FINDING_NONE;
            why = WHY_DSN_DELIVERED.arg(action);
        } else if (action == u"delayed") {
            kind = FINDING_SOFT_BOUNCE;
            why = WHY_DSN_DELAYED;
        } else if (full_mailbox_status(status)) {
            kind = FINDING_SOFT_BOUNCE;
            why = WHY_DSN_FULL.arg(status);
        } else if (status.startsWith(u'4')) {
            kind = FINDING_SOFT_BOUNCE;
            why = WHY_DSN_TEMPORARY.arg(status);
        } else if (action == u"failed" || status.startsWith(u'5')) {
            kind = FINDING_HARD_BOUNCE;
            why = WHY_DSN_FAILED.arg(status.isEmpty() ? QStringLiteral("brak") : status);
        } else {
            // Neither the action nor the status decides, as with an unknown action and no status,
            // so failure_notice gets its turn.
            return std::nullopt;
        }
        Finding f = with_kind(kind, why, true);
        // The original recipient is the address the sender used; the final one may differ after
        // forwarding, so it comes second.
        f.recipient = canonical(untyped(group->value(u"Original-Recipient")));
        if (f.recipient.isEmpty())
            f.recipient = canonical(untyped(group->value(u"Final-Recipient")));
        if (f.recipient.isEmpty())
            f.recipient = text_.recipient;
        if (kind == FINDING_NONE)
            return f;
        // A success code on a failure says nothing about it.
        f.status = status.startsWith(u'2') ? QString() : status;
        f.diagnostic = diagnostic;
        if (f.recipient.isEmpty())
            f.why += WHY_NO_RECIPIENT;
        return f;
    }

    std::optional<Finding> failure_notice() const {
        bool delay = false;
        const QString sign = notice_sign(mail_, text_, delay);
        if (sign.isEmpty())
            return std::nullopt;
        const QString& status = text_.status;
        // A known status settles this together with the delay flag. Without one the SMTP code or
        // the wording counts too: 451 and 552 are soft, 550 is hard unless soft_words or delay is
        // set.
        bool soft = delay || soft_bounce_status(status);
        if (status.isEmpty())
            soft = soft || (text_.smtp_code >= 400 && text_.smtp_code < 500) ||
                   text_.smtp_code == 552 || text_.soft_words;
        Finding f = with_kind(soft ? FINDING_SOFT_BOUNCE : FINDING_HARD_BOUNCE,
                              (soft ? WHY_NOTICE_SOFT : WHY_NOTICE_HARD).arg(sign), true);
        f.recipient = text_.recipient;
        f.status = status;
        f.diagnostic = text_.diagnostic;
        if (f.recipient.isEmpty())
            f.why += WHY_NO_RECIPIENT;
        return f;
    }

    ReceivedMail mail_;
    // Default-constructed until classify() fills it, so the private tests depend on being called
    // from there.
    NoticeText text_;
};

}  // namespace

Finding classify(QByteArrayView raw) {
    return Reading(raw).classify();
}

}  // namespace tellvane
