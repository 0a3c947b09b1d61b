#pragma once

#include "inbox/finding.h"

#include <QByteArray>

namespace tellvane {

// Stands in for the classifier until it lands: reads a standard delivery status notification
// (RFC 3464), an automatic reply by its Auto-Submitted header and a reply by In-Reply-To, and
// nothing else.
Finding classify_standin(const QByteArray& raw);

}  // namespace tellvane
