#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace tellvane::cli {

// Exit codes, the same for every command.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_USAGE = 1;     // the command line itself is wrong
inline constexpr int EXIT_REFUSED = 2;   // the input was refused; the reason is on stderr
inline constexpr int EXIT_INTERNAL = 3;  // a fault of the program, not of the input

// The tail of every --help text.
extern const char* const EXIT_CODES_HELP;

struct OptionSpec {
    const char* name;  // with the leading dashes: "--subject"
    bool takes_value;
};

// What one command accepts and says about itself.
struct CommandSpec {
    const char* name;
    const char* help;  // full --help text, usage line first
    std::vector<OptionSpec> options;
    int min_positionals = 0;
    int max_positionals = 0;
};

// A wrong command line; the message is shown with a pointer to --help.
struct UsageError {
    QString message;
};

class Arguments {
  public:
    // Accepts "--name VALUE", "--name=VALUE" and "--" before positionals that begin with a
    // dash. Throws UsageError.
    Arguments(const CommandSpec& spec, const QStringList& args);

    bool help() const { return help_; }
    bool flag(const char* name) const;
    std::optional<QString> value(const char* name) const;
    // Every value of an option that may be given more than once, in the order given.
    QStringList values(const char* name) const;
    // The value of an option the command cannot do without. Throws UsageError.
    QString required(const char* name) const;
    const QStringList& positionals() const { return positionals_; }

  private:
    bool help_ = false;
    std::vector<std::pair<QString, QString>> options_;
    QStringList positionals_;
};

// Parses the arguments, answers --help, runs `body`, and turns failures into messages on
// stderr and exit codes: a usage error, a refusal of the input (the program's own sentence),
// or anything else.
int run_command(const CommandSpec& spec, const QStringList& args,
                const std::function<int(const Arguments&)>& body);

// Hands `value` over to the end of the process instead of freeing it here: a command's list of
// 50 000 rows takes longer to free piece by piece than the system takes to drop it whole. It
// stays reachable, so a leak checker does not count it.
template <class T>
void keep_until_exit(T&& value) {
    static std::vector<std::shared_ptr<void>>* kept = new std::vector<std::shared_ptr<void>>;
    kept->push_back(std::make_shared<std::decay_t<T>>(std::forward<T>(value)));
}

// Bytes on stdout as they are: JSON is written piece by piece, characters outside ASCII as
// they are.
void print_bytes(std::string_view bytes);
void print_line(const QString& text);        // stdout
void print_error_line(const QString& text);  // stderr

}  // namespace tellvane::cli
