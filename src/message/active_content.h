#pragma once

#include "message/html_tokenizer.h"

#include <QStringView>

#include <optional>

namespace tellvane {

// The first piece of markup in `html` that a mail reader could run, or that would send the
// reader somewhere other than where the links say: a script, iframe, frame, applet, object,
// embed or form element; a <base> with an href; a <meta http-equiv="refresh">; an event
// attribute (onclick, onerror, ...); or a link, source or form target whose scheme is
// javascript: or vbscript:, or data: with anything but an image. Attributes are judged as a
// browser reads them: character references decoded, and the white space and control characters
// it skips inside a scheme removed ("java&#9;script:", "javascript&colon;"). Nothing when the
// markup is static; ordinary https: and mailto: links, images and inline styles are.
std::optional<HtmlSpan> active_markup(QStringView html);

// Whether one attribute, its value already decoded, makes `element` active in that sense.
bool active_attribute(const QString& element, const QString& name, const QString& value);

}  // namespace tellvane
