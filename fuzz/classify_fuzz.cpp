// Everything that lands in the mailbox goes through the classifier, written by anyone. Fed any
// bytes it returns one of its kinds, names only identifiers and addresses it could read, and
// stays within its bounds.

#include "core/address.h"
#include "core/errors.h"
#include "fuzz_input.h"
#include "inbox/classify.h"
#include "inbox/received_mail.h"

#include <QStringList>

using namespace tellvane;
using tellvane::fuzz::expect;

namespace {

// Splits on dots and tests the first character and the part lengths: "5.1.1" passes, while "2.0.0"
// and "5.1" fail.
bool status_shape(const QString& status) {
    const QStringList parts = status.split(u'.');
    // The count is tested first because an empty status splits into one part, so status[0] is not
    // reached on an empty string.
    if (parts.size() != 3 || (status[0] != u'4' && status[0] != u'5'))
        return false;
    // The split keeps empty parts, so "5..1" gets past the count of three and is refused here.
    for (const QString& part : parts)
        if (part.isEmpty() || part.size() > 3)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The bytes go in raw, not through FuzzInput, so neither 0x1E nor a byte-order mark has a
    // special meaning here.
    const Finding f =
        classify(QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    static const QStringList KINDS = {FINDING_HARD_BOUNCE, FINDING_SOFT_BOUNCE, FINDING_COMPLAINT,
                                      FINDING_UNSUBSCRIBE, FINDING_AUTO_REPLY,  FINDING_REPLY,
                                      FINDING_NONE};
    expect(KINDS.contains(f.kind), "unknown kind");
    expect(!f.why.isEmpty(), "no reason given");
    expect(f.referenced_ids.size() <= MAX_REFERENCED_IDS, "too many identifiers");
    // value(0) gives an empty string for an empty list, so without identifiers message_id must be
    // empty too.
    expect(f.message_id == f.referenced_ids.value(0), "message_id is not the best identifier");
    for (const QString& id : f.referenced_ids)
        expect(id.contains(u'@'), "an identifier without @");
    if (!f.recipient.isEmpty()) {
        try {
            // expect aborts instead of throwing, so the catch below sees only a refusal by
            // address().
            expect(address(f.recipient) == f.recipient, "recipient not canonical");
        } catch (const ValidationError&) {
            fuzz::violated("recipient is no address");
        }
    }
    const bool bounce = f.kind == FINDING_HARD_BOUNCE || f.kind == FINDING_SOFT_BOUNCE;
    // A bounce may lack a status, but a status on any other kind fails.
    expect(f.status.isEmpty() || (bounce && status_shape(f.status)), "status out of place");
    expect(f.diagnostic.size() <= 300, "diagnostic too long");
    // This holds one way only: an unsubscribe finding may come without a token.
    expect(f.unsubscribe_token.isEmpty() || f.kind == FINDING_UNSUBSCRIBE, "token out of place");
    return 0;
}
