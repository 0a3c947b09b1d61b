// The In-Reply-To/References scanner and the List-Unsubscribe reader take a spreadsheet cell of
// any length. The scanner must agree with the grammar it implements, written here as a pattern
// without ambiguity (so it cannot backtrack either); the List-Unsubscribe form it produces must be
// plain ASCII that reads back as itself.
//
// Pieces: a value for the message-id scanner, then one for List-Unsubscribe.

#include "core/errors.h"
#include "fuzz_input.h"
#include "message/header_values.h"

#include <QRegularExpression>

using namespace tellvane;
using tellvane::fuzz::expect;

namespace {

const QRegularExpression& grammar() {
    static const QString atom = QStringLiteral(R"([A-Za-z0-9!#$%&'*+\-/=?^_`{|}~]+)");
    static const QString dot_atom = atom + QStringLiteral(R"((?:\.)") + atom + u')' + u'*';
    static const QString id = u'<' + dot_atom + u'@' + QStringLiteral("(?:") + dot_atom +
                              QStringLiteral(R"(|\[[!-Z^-~]*\])>)");
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(id + QStringLiteral("(?: +") + id + u')' + u'*'));
    return pattern;
}

bool ids_fit(const QString& value) {
    for (const QString& id : value.split(u' ', Qt::SkipEmptyParts))
        if (id.size() > MAX_HEADER_TOKEN)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tellvane::fuzz::FuzzInput input(data, size);
    const QString ids = input.next();
    const bool valid = grammar().match(ids).hasMatch() && ids_fit(ids);
    expect(message_id_list(ids) == valid, "scanner and grammar disagree");
    for (const char* name : {"In-Reply-To", "References"}) {
        try {
            expect(checked_header_value(QString::fromLatin1(name), ids) == ids,
                   "accepted ids changed");
            expect(valid, "refused ids accepted");
        } catch (const ValidationError&) {
            expect(!valid, "valid ids refused");
        }
    }

    const QString unsubscribe = input.next();
    const QString sent = list_unsubscribe(unsubscribe);
    if (sent.isEmpty())
        return 0;
    for (const QChar c : sent)
        expect((c.unicode() > 0x20 && c.unicode() < 0x7F) || c == u' ',
               "List-Unsubscribe not ASCII");
    expect(list_unsubscribe(sent) == sent, "List-Unsubscribe does not read back as itself");
    expect(sent.count(u'<') == unsubscribe.count(u'<'), "a target lost or gained");
    return 0;
}
