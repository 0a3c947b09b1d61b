#pragma once

#include "providers/build_settings.h"

#include <QString>

namespace tellvane {

// The product's public web addresses (PRIVACY_URL, TERMS_URL, SUPPORT_URL, PRODUCT_URL) come
// from the build settings; see cmake/BuildSettings.cmake. Each is an https address.

// The product logo, a PNG embedded at build time, as "data:image/png;base64,…", so the
// sign-in result page shows it without fetching anything.
extern const QString OFFICIAL_LOGO_DATA_URI;

}  // namespace tellvane
