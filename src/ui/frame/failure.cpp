/*
 * Turns a captured exception into a sentence for the user by rethrowing it and letting the first
 * matching handler supply the text.
 */
#include "ui/frame/failure.h"

#include "core/errors.h"
#include "security/security_error.h"

namespace tellvane {

std::optional<QString> guard_message(const std::exception_ptr& failure) {
    try {
        // An exception_ptr shows its type only when rethrown; it must not be null, which
        // rethrow_exception does not allow.
        std::rethrow_exception(failure);
    } catch (const ValidationError& error) {
        return error.message;
    } catch (const FileError& error) {
        return error.message;
    } catch (const RuntimeError& error) {
        return error.message;
    } catch (const SecurityError& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return std::nullopt;
    }
}

QString job_message(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ValidationError& error) {
        return error.message;
    } catch (const RuntimeError& error) {
        return error.message;
    } catch (const SendError& error) {
        return error.message;
    } catch (const SecurityError& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return JOB_FAILURE_MESSAGE;
    }
}

QString long_job_message(const std::exception_ptr& failure) {
    // The general sentence comes in only when guard_message returns nullopt; a known failure with
    // an empty message stays empty.
    return guard_message(failure).value_or(JOB_FAILURE_MESSAGE);
}

}  // namespace tellvane
