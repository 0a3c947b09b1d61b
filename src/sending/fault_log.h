#pragma once

#include <QString>

#include <exception>

namespace tellvane {

// The file beside the database where the worker writes down what stopped it: the user sees
// one fixed sentence, and whoever looks into it later needs what was actually thrown.
inline constexpr const char* FAULT_LOG_FILENAME = "tellvane.log";

// What `failure` was, in one line: its type and its own text.
QString describe_failure(const std::exception_ptr& failure);

// Appends one line, with the time, to the fault log in the folder of `database`. Never throws:
// a log that cannot be written must not hide the fault it was about.
void log_fault(const QString& database, const QString& what,
               const std::exception_ptr& failure) noexcept;

}  // namespace tellvane
