#pragma once

#include "core/fields.h"
#include "core/json.h"
#include "providers/http_failure.h"
#include "providers/https_request.h"

#include <QString>

#include <optional>

namespace tellvane {

// One HTTPS request whose answer is JSON, for the OAuth token endpoints and the mail APIs.
// Without `data` it is a GET; with it a POST whose body is `data` form-encoded in the given
// order (`form`) or as ASCII-only JSON. "Accept: application/json" always replaces whatever
// the caller put in `headers`.
//
// Returns the parsed answer of a 2xx status. Throws HttpStatusFailure for any other status,
// HttpNetworkFailure, HttpFormatFailure and HttpHeaderFailure as described in
// https_request.h; a body that is not JSON is a format failure too.
Json json_request(const QString& url, const std::optional<Json>& data = std::nullopt,
                  const Fields& headers = {}, bool form = false, const HttpLimits& limits = {});

// "a=1&b=x+y": UTF-8, spaces as "+", everything but letters, digits and "-._~" as %XX.
// Non-text values are written as their JSON text.
QByteArray form_encode(const Json& fields);

}  // namespace tellvane
