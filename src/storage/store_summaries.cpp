#include "storage/store.h"

namespace tellvane {

QHash<QString, int> Store::status_counts(qint64 cid) const {
    return connect(false, [&](sqlite::Connection& c) {
        QHash<QString, int> counts;
        // Answered from the queue index alone, without touching a message row.
        auto statement = c.prepare(
            "SELECT status, COUNT(*) FROM messages WHERE campaign_id = ? GROUP BY status");
        statement.bind(1, cid);
        while (statement.step())
            counts.insert(statement.text(0), static_cast<int>(statement.integer(1)));
        return counts;
    });
}

std::vector<MessageSummary> Store::message_summaries(qint64 cid, int limit) const {
    return connect(false, [&](sqlite::Connection& c) {
        std::vector<MessageSummary> list;
        auto statement = c.prepare(
            "SELECT id, line, email, subject, status, reason, rfc_message_id, "
            "provider_message_id FROM messages WHERE campaign_id = ? ORDER BY id LIMIT ?");
        statement.bind(1, cid);
        statement.bind(2, limit);
        while (statement.step()) {
            MessageSummary m;
            m.id = statement.integer(0);
            m.line = static_cast<int>(statement.integer(1));
            m.email = statement.text(2);
            m.subject = statement.text(3);
            m.status = statement.text(4);
            m.reason = statement.text(5);
            m.rfc_message_id = statement.text(6);
            m.provider_message_id = statement.text(7);
            list.push_back(std::move(m));
        }
        if (list.empty())
            return list;
        QHash<qint64, std::size_t> index;
        for (std::size_t i = 0; i < list.size(); ++i)
            index.insert(list[i].id, i);
        auto names = c.prepare(
            "SELECT a.message_id, a.name FROM messages m "
            "JOIN message_attachments a ON a.message_id = m.id WHERE m.campaign_id = ? "
            "ORDER BY a.message_id, a.position");
        names.bind(1, cid);
        while (names.step()) {
            const auto at = index.constFind(names.integer(0));
            if (at != index.constEnd())
                list[*at].attachments << names.text(1);
        }
        return list;
    });
}

}  // namespace tellvane
