#pragma once

#include "cli/cli_support.h"
#include "content/record.h"

#include <vector>

namespace tellvane::cli {

// What `render` and `eml` share: the list, the template and the wizard's choices
// (--zone, --subject, --reply-to, --unsubscribe, --text, --ignore-invalid-send-date), rendered
// the way the wizard renders them.
std::vector<Record> render_from_options(const Arguments& a);

}  // namespace tellvane::cli
