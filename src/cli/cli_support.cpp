/*
 * Gives a command its common frame. run_command parses the argument list against a CommandSpec,
 * answers --help itself and otherwise calls the body with the parsed Arguments. Parser and body
 * both report trouble by throwing, and the catch clauses choose the stderr text and the exit code.
 * Arguments keeps the options as name and value pairs in the order given, repeats included, and
 * its accessors differ in which pairs they pick.
 */
#include "cli/cli_support.h"

#include "core/errors.h"

#include <cstdio>
#include <exception>

namespace tellvane::cli {

const char* const EXIT_CODES_HELP =
    "Kody wyjścia: 0 – gotowe, 1 – błędne wywołanie, 2 – dane odrzucone (powód na stderr),\n"
    "3 – błąd programu.\n";

namespace {

// The pointer leads into spec.options, so it is valid only as long as the spec; null means an
// unknown option.
const OptionSpec* find_option(const CommandSpec& spec, const QString& name) {
    for (const OptionSpec& option : spec.options)
        if (name == QLatin1String(option.name))
            return &option;
    return nullptr;
}

void write(std::FILE* stream, const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}

}  // namespace

Arguments::Arguments(const CommandSpec& spec, const QStringList& args) {
    bool options_end = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // A lone "-" is a positional, and after "--" so is everything else.
        if (options_end || !arg.startsWith(u'-') || arg == u"-") {
            positionals_ << arg;
            continue;
        }
        if (arg == u"--") {
            options_end = true;
            continue;
        }
        // Returns before positionals are counted, so "csv --help" does not complain about a
        // missing file. Options to the left have already been checked and can still throw.
        if (arg == u"--help" || arg == u"-h") {
            help_ = true;
            return;
        }
        // Split at the first "=", so "--subject=a=b" gives the name "--subject" and the value
        // "a=b", and "--subject=" gives an empty value.
        const qsizetype equals = arg.indexOf(u'=');
        const QString name = equals < 0 ? arg : arg.left(equals);
        const OptionSpec* option = find_option(spec, name);
        if (!option)
            throw UsageError{QStringLiteral("Nieznana opcja %1.").arg(name)};
        if (!option->takes_value) {
            if (equals >= 0)
                throw UsageError{QStringLiteral("Opcja %1 nie przyjmuje wartości.").arg(name)};
            // The empty string only marks presence, which is what flag tests.
            options_.emplace_back(name, QString());
        } else if (equals >= 0) {
            options_.emplace_back(name, arg.mid(equals + 1));
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it looks like, even with a leading dash, and the
            // increment keeps the loop from reading it again.
            options_.emplace_back(name, args[++i]);
        } else {
            throw UsageError{QStringLiteral("Opcja %1 wymaga wartości.").arg(name)};
        }
    }
    const auto count = positionals_.size();
    if (count < spec.min_positionals || count > spec.max_positionals)
        throw UsageError{
            count < spec.min_positionals
                ? QStringLiteral("Brakuje argumentu polecenia %1.").arg(spec.name)
                : QStringLiteral("Zbyt wiele argumentów polecenia %1.").arg(spec.name)};
}

bool Arguments::flag(const char* name) const {
    return value(name).has_value();
}

std::optional<QString> Arguments::value(const char* name) const {
    // The last occurrence wins, as in most command-line tools.
    for (auto it = options_.rbegin(); it != options_.rend(); ++it)
        if (it->first == QLatin1String(name))
            return it->second;
    return std::nullopt;
}

QStringList Arguments::values(const char* name) const {
    QStringList all;
    for (const auto& [option, value] : options_)
        if (option == QLatin1String(name))
            all << value;
    return all;
}

// Only a missing option throws; an empty value is returned as given.
QString Arguments::required(const char* name) const {
    if (const auto v = value(name))
        return *v;
    throw UsageError{QStringLiteral("Wymagana opcja %1.").arg(QLatin1String(name))};
}

int run_command(const CommandSpec& spec, const QStringList& args,
                const std::function<int(const Arguments&)>& body) {
    try {
        const Arguments arguments(spec, args);
        if (arguments.help()) {
            write(stdout, QByteArray(spec.help) + "\n" + EXIT_CODES_HELP);
            return EXIT_OK;
        }
        // Runs inside the try, so a UsageError from the body, such as one from required, ends like
        // a parsing error.
        return body(arguments);
    } catch (const UsageError& error) {
        print_error_line(error.message);
        print_error_line(QStringLiteral("Pomoc: tellvane-cli %1 --help").arg(spec.name));
        return EXIT_USAGE;
    } catch (const AppError& error) {
        print_error_line(error.message);
        return EXIT_REFUSED;
    } catch (const std::exception& error) {
        print_error_line(QStringLiteral("Błąd programu: %1").arg(QString::fromUtf8(error.what())));
        return EXIT_INTERNAL;
    }
}

void print_bytes(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void print_line(const QString& text) {
    write(stdout, (text + u'\n').toUtf8());
}

void print_error_line(const QString& text) {
    write(stderr, (text + u'\n').toUtf8());
}

}  // namespace tellvane::cli
