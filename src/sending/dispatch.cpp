/*
 * Turns one record into a MIME message and passes it to the transport that the factory makes for
 * the account. send_record builds a SenderSession, whose constructor obtains the transport, and
 * then calls send; whichever kind is matched there, control ends in _transmit, which builds the
 * message, sets the sender name and sends. Attachment content comes through the ContentReader
 * given to mime_message, and failures travel up as exceptions.
 */
#include "sending/dispatch.h"

#include "core/errors.h"
#include "message/mime.h"
#include "message/sender_name.h"
#include "providers/account.h"
#include "storage/store.h"

#include <QDateTime>

namespace tellvane {

namespace {

// The cast comes before the division, so milliseconds survive as a fraction: 1500 ms gives 1.5.
double now_seconds() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

ContentReader failing_as_unsent(ContentReader read) {
    return [read = std::move(read)](const Attachment& file, const ContentSink& sink) {
        try {
            read(file, sink);
        } catch (const SendError&) {
            // Caught ahead of AppError so that a SendError keeps its own code instead of being
            // rewrapped as "failed".
            throw;
        } catch (const AppError& e) {
            throw SendError("failed", e.message);
        }
    };
}

}  // namespace

ContentReader file_content_reader() {
    return failing_as_unsent(read_file_content);
}

ContentReader content_reader(const Store& store) {
    // The store is captured by reference, so it must outlive this reader and every session holding
    // a copy of it. An empty path selects the stored content.
    return failing_as_unsent([&store](const Attachment& file, const ContentSink& sink) {
        if (file.path.isEmpty())
            store.read_content(file, sink);
        else
            read_file_content(file, sink);
    });
}

ProviderFactory default_provider_factory() {
    return [](const Json& account, CredentialStore& vault) { return provider(account, vault); };
}

SenderSession::SenderSession(const Json& account, CredentialStore& vault, const Record& record,
                             const ProviderFactory& factory, ContentReader read)
    : kind_(member_text(account, "kind")),
      account_(account),
      record_(record),
      read_(std::move(read)),
      transport_(factory(account, vault)) {}

SessionResult SenderSession::send(const QString& to_addr, const QString& subject,
                                  const QByteArray& body, const QString&, const QString&) {
    if (kind_ == QLatin1String(KIND_MICROSOFT))
        return _transmit(to_addr, subject, body);
    if (kind_ == QLatin1String(KIND_GMAIL))
        return _send_gmail(to_addr, subject, body);
    if (kind_ == QLatin1String(KIND_SENDGRID))
        return _send_sendgrid(to_addr, subject, body);
    // Any kind not matched above lands here. The branch does not choose the transport; the factory
    // already did that from the account.
    return _send_smtp(to_addr, subject, body);
}

SessionResult SenderSession::_send_gmail(const QString& to_addr, const QString& subject,
                                         const QByteArray& body) {
    return _transmit(to_addr, subject, body);
}

SessionResult SenderSession::_send_sendgrid(const QString& to_addr, const QString& subject,
                                            const QByteArray& body) {
    return _transmit(to_addr, subject, body);
}

SessionResult SenderSession::_send_smtp(const QString& to_addr, const QString& subject,
                                        const QByteArray& body) {
    return _transmit(to_addr, subject, body);
}

SessionResult SenderSession::_transmit(const QString& to_addr, const QString& subject,
                                       const QByteArray& body) {
    // Works on a fresh copy, so a second send on the same session starts from the original record,
    // with its headers and files, and not from the previous recipient's values.
    Record copy = record_;
    copy.email = to_addr;
    copy.subject = subject;
    copy.html = body;
    const QString sender = member_text(account_, "email");
    MimeMessage message = mime_message(sender, copy, now_seconds(), read_);
    set_sender_name(message, member_text(account_, "name"), sender);
    return {true, transport_->send(message), "ok"};
}

QString send_record(const Json& account, CredentialStore& vault, const Record& record) {
    return send_record(account, vault, record, default_provider_factory());
}

QString send_record(const Json& account, CredentialStore& vault, const Record& record,
                    const ProviderFactory& factory, const ContentReader& read) {
    SenderSession session(account, vault, record, factory, read);
    const SessionResult result =
        session.send(record.email, record.subject, record.html, record.headers.value("In-Reply-To"),
                     record.headers.value("References"));
    return result.provider_id;
}

}  // namespace tellvane
