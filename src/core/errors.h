#pragma once

#include <QString>

#include <exception>
#include <string>

namespace tellvane {

// A failure the user is meant to read: it carries one finished Polish sentence.
struct AppError : std::exception {
    explicit AppError(QString message)
        : message(std::move(message)), utf8_(this->message.toStdString()) {}
    const char* what() const noexcept override { return utf8_.c_str(); }

    QString message;

  private:
    std::string utf8_;
};

// Bad input, or a state that forbids the action.
struct ValidationError : AppError {
    using AppError::AppError;
};

struct FileError : AppError {
    using AppError::AppError;
};

struct RuntimeError : AppError {
    using AppError::AppError;
};

// A transport's failure; `kind` tells the store what may happen to the message next.
struct SendError : AppError {
    // About the message: "retry": try again later; "failed": give up on this message; "auth":
    // the mailbox needs to be reconnected; "uncertain": the content may already have gone out.
    // About the mailbox, the message going back to the queue untouched: "wait": nothing may
    // leave the mailbox until `until` (0: the worker's own growing pause); "quota": the mailbox
    // is over its quota and the campaign pauses until `until` (0: a day after the refusal).
    SendError(QString kind, QString message, double until = 0)
        : AppError(std::move(message)), kind(std::move(kind)), until(until) {}

    QString kind;
    // Seconds since the epoch, for "wait" and "quota".
    double until = 0;
    // The server's own reply that led to it, code included; empty when there was none.
    QString reply;
    // The refusal names the recipient (unknown user, full mailbox), so it says nothing of the
    // mailbox however often it comes.
    bool about_recipient = false;
};

// SQLite's own failures stay apart from the user-facing kinds, so callers can tell a busy or
// locked database from anything else.
struct DatabaseError : std::exception {
    DatabaseError(int code, std::string message) : code(code), message(std::move(message)) {}
    const char* what() const noexcept override { return message.c_str(); }
    bool busy() const;  // SQLITE_BUSY or SQLITE_LOCKED, primary code

    int code;
    std::string message;
};

}  // namespace tellvane
