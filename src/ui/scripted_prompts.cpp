/*
 * Each prompt method records what it was asked to show, then takes the front answer of the queue
 * for its kind, falling back to a fixed refusal when that queue is empty. Opening a file, saving
 * and picking a folder draw on the same `files` queue, so a script must list those answers in call
 * order. Information and warning boxes only record, and open_url answers from a flag.
 */
#include "ui/scripted_prompts.h"

#include <QDialog>

namespace tellvane {

namespace {

template <class T>
std::optional<T> next(std::deque<T>& script) {
    if (script.empty())
        return std::nullopt;
    // Moved out first, because pop_front destroys the element.
    T answer = std::move(script.front());
    script.pop_front();
    return answer;
}

}  // namespace

QString Shown::line() const {
    return kind + '|' + title + '|' + text;
}

QStringList ScriptedPrompts::lines() const {
    QStringList all;
    for (const Shown& item : shown)
        all << item.line();
    return all;
}

void ScriptedPrompts::record(Shown item) {
    shown.push_back(item);
    // The callback gets the local item, not the one in `shown`: a prompt nested inside it may grow
    // the vector and move its elements.
    if (on_show)
        on_show(item);
}

void ScriptedPrompts::information(QWidget*, const QString& title, const QString& text) {
    record({"information", title, text, {}, {}});
}

void ScriptedPrompts::warning(QWidget*, const QString& title, const QString& text) {
    record({"warning", title, text, {}, {}});
}

bool ScriptedPrompts::question(QWidget*, const QString& title, const QString& text) {
    record({"question", title, text, {}, {"Yes", "No"}});
    return next(questions).value_or(false);
}

int ScriptedPrompts::choice(QWidget*, const ChoiceBox& box) {
    QStringList buttons;
    for (const PromptButton& button : box.buttons)
        buttons << button.text;
    record({"choice", box.title, box.text, box.informative, buttons});
    const int answer = next(choices).value_or(-1);
    // With two buttons, a scripted 2 is out of range and gives -1, as an empty script does.
    return answer >= 0 && answer < buttons.size() ? answer : -1;
}

std::optional<QString> ScriptedPrompts::text_input(QWidget*, const QString& title,
                                                   const QString& label, const QString& text) {
    record({"input", title, label, text, {}});
    // The outer optional is empty when the script has run out, the inner one when it scripts a
    // cancel; both come back as nullopt.
    return next(inputs).value_or(std::nullopt);
}

QString ScriptedPrompts::open_file(QWidget*, const QString& title, const QString& filter) {
    record({"open", title, filter, {}, {}});
    return next(files).value_or(QString());
}

QString ScriptedPrompts::save_file(QWidget*, const QString& title, const QString& suggested,
                                   const QString& filter) {
    record({"save", title, suggested, filter, {}});
    return next(files).value_or(QString());
}

QStringList ScriptedPrompts::open_files(QWidget*, const QString& title) {
    record({"open-many", title, {}, {}, {}});
    return next(file_lists).value_or(QStringList());
}

QString ScriptedPrompts::open_folder(QWidget*, const QString& title) {
    record({"folder", title, {}, {}, {}});
    return next(files).value_or(QString());
}

int ScriptedPrompts::exec(QDialog& dialog) {
    record({"dialog", dialog.windowTitle(), {}, {}, {}});
    const auto handler = next(dialogs);
    // An empty function uses up its turn and rejects, since calling it would throw.
    return handler && *handler ? (*handler)(dialog) : int(QDialog::Rejected);
}

bool ScriptedPrompts::open_url(const QUrl& url) {
    record({"url", {}, url.toString(QUrl::FullyEncoded), {}, {}});
    opened.push_back(url);
    return open_url_succeeds;
}

}  // namespace tellvane
