#include "inbox/imap_reader.h"

#include "core/address.h"
#include "core/errors.h"
#include "inbox/imap_client.h"
#include "inbox/inbox_texts.h"
#include "providers/credentials.h"
#include "storage/store.h"

#include <algorithm>
#include <map>

namespace tellvane {

namespace {

constexpr const char* INBOX = "INBOX";
// A UID set of sparse UIDs grows long; servers cap a command's line (Dovecot at 64 KiB).
constexpr std::size_t UIDS_PER_COMMAND = 1000;

[[noreturn]] void fail(const ImapError& error, const QString& folder = {}) {
    switch (error.failure) {
        case ImapFailure::cancelled:
            throw Cancelled();
        case ImapFailure::login_refused:
            throw RuntimeError(INBOX_LOGIN_REFUSED);
        case ImapFailure::certificate:
        case ImapFailure::missing_extension:
            throw RuntimeError(INBOX_TLS_FAILED);
        case ImapFailure::network:
            throw RuntimeError(INBOX_UNREACHABLE);
        case ImapFailure::refused:
            if (!folder.isEmpty())
                throw RuntimeError(INBOX_FOLDER_REFUSED.arg(folder));
            throw RuntimeError(INBOX_PROTOCOL);
        case ImapFailure::protocol:
            break;
    }
    throw RuntimeError(INBOX_PROTOCOL);
}

QString password_for(CredentialStore& vault, const Account& account) {
    const QString key =
        account.imap_vault_key.isEmpty() ? account.vault_key : account.imap_vault_key;
    const auto record = vault_get(vault, key);
    const QString password = record ? member_text(*record, "password") : QString();
    if (password.isEmpty())
        throw RuntimeError(INBOX_NO_PASSWORD);
    return password;
}

ImapSecurity security_of(const Account& account) {
    if (account.imap_security == QLatin1String(SMTP_SSL_TLS))
        return ImapSecurity::implicit_tls;
    if (account.imap_security == QLatin1String(SMTP_STARTTLS))
        return ImapSecurity::starttls;
    throw RuntimeError(INBOX_TLS_REQUIRED);
}

const CertificateSentences INBOX_CERTIFICATE_SENTENCES{INBOX_CERT_UNTRUSTED, INBOX_CERT_OTHER_NAME,
                                                       INBOX_CERT_OUT_OF_DATE, INBOX_CERT_REFUSED,
                                                       INBOX_TLS_FAILED};

// Connected and logged in, or the user's reason why not. The checks that need no server come
// first, so a missing password or an unencrypted setting never opens a connection.
void open(ImapClient& client, CredentialStore& vault, const Account& account) {
    if (account.imap_host.trimmed().isEmpty() || account.imap_port <= 0)
        throw RuntimeError(INBOX_NO_SERVER);
    const QString password = password_for(vault, account);
    const ImapSecurity security = security_of(account);
    const QString login = account.imap_login.isEmpty() ? account.login : account.imap_login;
    const QString host = account.imap_host.trimmed();
    try {
        client.connect(host.toStdString(), account.imap_port, security);
        client.login(login.toStdString(), password.toStdString());
    } catch (const ImapError& error) {
        if (error.failure == ImapFailure::certificate)
            throw RuntimeError(
                certificate_sentence(error.certificate, host, INBOX_CERTIFICATE_SENTENCES));
        fail(error);
    }
}

// The folder marked \Junk, if the server marks one.
std::optional<std::string> junk_folder(const std::vector<ImapMailbox>& mailboxes) {
    for (const ImapMailbox& mailbox : mailboxes)
        if (mailbox.has_attribute("\\Junk") && imap_quoted(mailbox.name))
            return mailbox.name;
    return std::nullopt;
}

}  // namespace

struct ImapReader::Folder {
    std::string name;
    ImapFolderStatus status;
};

ImapReader::ImapReader(const Store& store, CredentialStore& vault, Classify classify,
                       std::stop_token stop, InboxLimits limits)
    : store_(store),
      vault_(vault),
      classify_(std::move(classify)),
      stop_(std::move(stop)),
      limits_(limits) {}

QStringList ImapReader::check(const Account& account) {
    ImapClient client(timeout, stop_);
    open(client, vault_, account);
    QStringList folders{INBOX};
    try {
        if (const auto junk = junk_folder(client.list()))
            folders << QString::fromStdString(*junk);
    } catch (const ImapError& error) {
        fail(error);
    }
    client.logout();
    return folders;
}

InboxScan ImapReader::read(const Account& account, double now, Progress* progress) {
    ImapClient client(timeout, stop_);
    open(client, vault_, account);
    const InboxSettings settings = store_.inbox_settings();
    InboxScan scan;
    try {
        // The folders read last time are asked about together with the list of folders, so a
        // reading that finds nothing new is one round trip after the login.
        std::vector<std::string> known{INBOX};
        for (const QString& name : store_.inbox_folder_names(account.email))
            if (name != INBOX)
                known.push_back(name.toStdString());
        ImapSurvey survey = client.survey(known);
        std::vector<Folder> folders{{INBOX, survey.statuses.front()}};
        if (const auto junk = junk_folder(survey.mailboxes)) {
            const auto it =
                std::find_if(survey.statuses.begin(), survey.statuses.end(),
                             [&](const ImapFolderStatus& s) { return s.name == *junk; });
            folders.push_back({*junk, it != survey.statuses.end()
                                          ? *it
                                          : client.survey({*junk}, false).statuses[0]});
        }
        for (const Folder& folder : folders) {
            if (scan.read >= limits_.max_messages_per_scan) {
                scan.more_left = true;
                break;
            }
            try {
                read_folder(client, account, folder, now, settings, scan, progress);
            } catch (const ImapError& error) {
                if (error.failure == ImapFailure::refused)
                    fail(error, QString::fromStdString(folder.name));
                throw;
            }
        }
    } catch (const ImapError& error) {
        fail(error);
    }
    scan.round_trips = client.round_trips();
    client.logout();
    return scan;
}

void ImapReader::read_folder(ImapClient& client, const Account& account, const Folder& folder,
                             double now, const InboxSettings& settings, InboxScan& scan,
                             Progress* progress) {
    InboxFolder position = store_.inbox_folder(account.email, QString::fromStdString(folder.name));
    const ImapFolderStatus& status = folder.status;
    if (position.uidvalidity == status.uidvalidity && status.uidnext != 0 &&
        status.uidnext <= position.last_uid + 1)
        return;  // nothing new
    const auto window = store_.inbox_window(account.email, now);
    const ImapFolderStatus opened = client.examine(folder.name);
    // A new UIDVALIDITY numbers the folder afresh: the window is read again, and the events
    // already recorded keep it from counting anything twice.
    if (position.uidvalidity != opened.uidvalidity) {
        position.uidvalidity = opened.uidvalidity;
        position.last_uid = 0;
    }
    // Nothing that arrived before this moment has a UID at or above this one.
    const qint64 seen_all_below = opened.uidnext != 0 ? opened.uidnext : status.uidnext;
    std::vector<std::uint32_t> uids;
    // SINCE counts whole days in the server's own zone; the margin keeps the window's first day.
    if (window)
        uids = client.search(static_cast<std::uint32_t>(position.last_uid + 1),
                             *window - READING_MARGIN_SECONDS);
    const auto budget =
        static_cast<std::size_t>(std::max(0, limits_.max_messages_per_scan - scan.read));
    const bool cut = uids.size() > budget;
    if (cut) {
        uids.resize(budget);
        scan.more_left = true;
    }
    std::vector<ImapMessageInfo> infos;
    for (std::size_t at = 0; at < uids.size(); at += UIDS_PER_COMMAND) {
        const std::vector<std::uint32_t> part(
            uids.begin() + static_cast<std::ptrdiff_t>(at),
            uids.begin() +
                static_cast<std::ptrdiff_t>(std::min(uids.size(), at + UIDS_PER_COMMAND)));
        const auto described = client.describe(part);
        infos.insert(infos.end(), described.begin(), described.end());
    }
    if (progress)
        progress->begin(static_cast<long long>(infos.size()));

    std::size_t at = 0;
    do {
        if (stop_.stop_requested())
            throw Cancelled();
        // One batch: bounded in messages and in bytes.
        std::vector<ImapMessageInfo> whole, headers;
        std::size_t bytes = 0;
        const std::size_t first = at;
        while (at < infos.size() && at - first < static_cast<std::size_t>(limits_.batch_messages) &&
               (at == first || bytes + infos[at].size <= limits_.batch_bytes)) {
            const bool large = infos[at].size > limits_.max_message_bytes;
            (large ? headers : whole).push_back(infos[at]);
            bytes += large ? limits_.max_header_bytes : infos[at].size;
            ++at;
        }
        std::map<std::uint32_t, std::string> raw;
        const auto keep = [&](std::uint32_t uid, std::string bytes) {
            raw[uid] = std::move(bytes);
        };
        client.fetch(whole, false, limits_.max_message_bytes, keep);
        client.fetch(headers, true, limits_.max_header_bytes, keep);

        std::vector<ReceivedReport> reports;
        for (std::size_t i = first; i < at; ++i) {
            const auto found = raw.find(infos[i].uid);
            if (found == raw.end())
                continue;  // expunged meanwhile: nothing to read
            const QByteArray bytes = QByteArray::fromStdString(found->second);
            Finding finding;
            try {
                finding = classify_(bytes);
            } catch (...) {
                // A message the classifier cannot read is no report of ours.
            }
            reports.push_back(received_report(finding, bytes, infos[i].internal_date));
        }
        if (at > first)
            position.last_uid = infos[at - 1].uid;
        if (at == infos.size() && !cut)
            position.last_uid = std::max(position.last_uid, seen_all_below - 1);
        const InboxBatch batch = store_.record_inbox(position, reports, settings);
        scan.read += static_cast<int>(at - first);
        scan.add(batch);
        if (progress && at > first)
            progress->advance(static_cast<long long>(at - first));
    } while (at < infos.size());
}

}  // namespace tellvane
