#pragma once

#include <QByteArrayView>

namespace tellvane {

// Whether a received message known so far only by its header block (a web mailbox lists its
// messages with their headers) may be one the reading acts on: a report or a notice, an
// unsubscribe request, an automatic reply or a reply. Only those are worth fetching whole. The
// answer is "no" only where the header alone proves it; a block that cannot be read says
// "yes".
bool worth_fetching(QByteArrayView header_block);

}  // namespace tellvane
