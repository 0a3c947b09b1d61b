#include "inbox/candidate.h"

#include "inbox/classify.h"
#include "inbox/notice.h"
#include "inbox/received_mail.h"

namespace tellvane {

bool worth_fetching(QByteArrayView header_block) {
    const ReceivedMail mail = read_received(header_block);
    if (mail.headers.empty() || !mail.replied_ids.isEmpty())
        return true;
    // Reports say what they are in their parts, and a mail system's notice in its text.
    if (mail.content_type.startsWith(u"multipart/report") || from_mail_system(mail))
        return true;
    // The subject and the headers alone may make it a notice, a request or an automatic reply.
    return classify(header_block).kind != FINDING_NONE;
}

}  // namespace tellvane
