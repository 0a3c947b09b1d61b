/*
 * Turns a captured exception into a readable report with one entry per level. The report starts
 * with a heading, then describe rethrows the exception to learn its type. A CheckStep adds its
 * text and leads on to the exception nested inside it; any other type adds a final entry and ends
 * the walk.
 */
#include "app/check_trace.h"

#include "core/errors.h"

#include <cxxabi.h>

#include <QStringList>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace tellvane {

namespace {

QString type_name(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, so it has to be released with free. If it fails,
    // the mangled name is used instead.
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : type.name());
}

void describe(const std::exception_ptr& failure, QStringList& lines) {
    try {
        std::rethrow_exception(failure);
    } catch (const CheckStep& step) {
        lines << QStringLiteral("  while ") + QString::fromUtf8(step.what());
        try {
            // Throws the nested exception, which the handler below passes to describe again. With
            // nothing nested it returns, and the trace ends at this step.
            std::rethrow_if_nested(step);
        } catch (...) {
            describe(std::current_exception(), lines);
        }
    } catch (const AppError& error) {
        lines << type_name(typeid(error)) + QStringLiteral(": ") + error.message;
    } catch (const DatabaseError& error) {
        lines << type_name(typeid(error)) + QStringLiteral(" (SQLite code ") +
                     QString::number(error.code) + QStringLiteral("): ") +
                     QString::fromStdString(error.message);
    } catch (const std::exception& error) {
        // typeid on a polymorphic reference gives the type actually thrown, so a std::out_of_range
        // is reported under its own name.
        lines << type_name(typeid(error)) + QStringLiteral(": ") + QString::fromUtf8(error.what());
    } catch (...) {
        lines << QStringLiteral("a failure that is not a C++ exception of a known type");
    }
}

}  // namespace

QString check_trace(const std::exception_ptr& failure) {
    QStringList lines{QStringLiteral("Runtime check failed (outermost step first):")};
    describe(failure, lines);
    return lines.join(u'\n');
}

}  // namespace tellvane
