#pragma once

#include <QByteArray>
#include <QString>

namespace tellvane {

// The page the browser shows when Google or Microsoft sends it back to the loopback listener.
// It only says that the authorization arrived (or did not): the token exchange happens
// afterwards in the application, which shows the real outcome itself. Self-contained: inline
// styles, the logo embedded, and no reference to anything but the three public links.
//
// `provider_name` is the display name ("Google", "Microsoft"); empty gives "poczty". Returns
// UTF-8, to be sent as "text/html; charset=utf-8".
QByteArray oauth_callback_page(const QString& provider_name, bool accepted = true);

// Text for HTML content and attribute values alike: & < > " and ' become references.
QString html_escape(const QString& text);

}  // namespace tellvane
