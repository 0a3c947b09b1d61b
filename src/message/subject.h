#pragma once

#include "core/fields.h"

#include <QString>

namespace tellvane {

// The subject with the row's values in place of "$name" and "${name}", and "$" for "$$". A
// subject is typed in a cell or a field rather than prepared as a file, so any other "$" is
// taken as the dollar it most likely is ("Rabat $100"), not refused. Values go in as they
// stand. Throws ValidationError naming the first placeholder whose column the row lacks.
QString fill_subject(const QString& subject, const Fields& values);

}  // namespace tellvane
