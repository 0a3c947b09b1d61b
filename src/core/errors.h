#pragma once

#include <QString>

#include <exception>
#include <string>

namespace tellvane {

// A failure the user is meant to read: it carries one finished Polish sentence.
struct AppError : std::exception {
    explicit AppError(QString message) : message(std::move(message)), utf8_(this->message.toStdString()) {}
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
    // "retry": try again later; "failed": give up on this message; "auth": the mailbox needs
    // to be reconnected; "uncertain": the content may already have gone out.
    SendError(QString kind, QString message) : AppError(std::move(message)), kind(std::move(kind)) {}

    QString kind;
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
