#include "message/plain_text.h"

#include <QRegularExpression>

#include <algorithm>

namespace tellvane {

namespace {

// Only a whole declaration hides: "display: none-ish" or "display:nonex" does not.
bool style_hides(const QString& style) {
    // Both declarations end in one of these two words, whose letters have no other case forms,
    // so most styles of a newsletter are decided without the expression.
    if (!style.contains(u"none", Qt::CaseInsensitive) &&
        !style.contains(u"hidden", Qt::CaseInsensitive))
        return false;
    static const QRegularExpression HIDING(
        QStringLiteral(R"((?:^|;)\s*(?:display\s*:\s*none|visibility\s*:\s*hidden)\s*)"
                       R"((?:!important\s*)?(?:;|$))"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return !style.isEmpty() && HIDING.match(style).hasMatch();
}

QString fold_white_space(const QString& text) {
    QString out(text.size(), Qt::Uninitialized);
    QChar* o = out.data();
    bool in_space = false;
    for (QChar c : text) {
        if (c.isSpace()) {
            if (!in_space)
                *o++ = u' ';
            in_space = true;
        } else {
            *o++ = c;
            in_space = false;
        }
    }
    out.truncate(o - out.constData());
    return out;
}

bool is_line_boundary(QChar c) {
    const char16_t u = c.unicode();
    return u == '\n' || u == '\r' || u == 0x0B || u == 0x0C || u == 0x2028 || u == 0x2029;
}

// Trims every line, keeps at most one blank line in a row and drops blank lines at both ends.
QString clean_lines(const QString& text) {
    QString out;
    out.reserve(text.size());
    int blank_run = 0;
    auto add_line = [&](QStringView line) {
        line = line.trimmed();
        if (line.isEmpty()) {
            ++blank_run;
            return;
        }
        if (!out.isEmpty())
            out += blank_run > 0 ? u"\n\n" : u"\n";
        out += line;
        blank_run = 0;
    };
    const QStringView all(text);
    qsizetype start = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (!is_line_boundary(all[i]))
            continue;
        add_line(all.mid(start, i - start));
        if (all[i] == u'\r' && i + 1 < all.size() && all[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    add_line(all.mid(start));
    return out;
}

}  // namespace

void PlainText::start_tag(const QString& name, const HtmlAttributes& attributes,
                          bool self_closing) {
    const bool is_hidden = hidden() || OMIT.contains(name) ||
                           attributes.contains(QStringLiteral("hidden")) ||
                           style_hides(attributes.value(QStringLiteral("style")));
    if (!is_hidden) {
        separate(name);
        if (name == u"li")
            append(u"- ");
        if (name == u"img") {
            const QString alt = attributes.value(QStringLiteral("alt"));
            if (!alt.isEmpty())
                append(alt);
        }
    }
    // A hidden void element has no frame, so it hides only its own output.
    if (VOID.contains(name))
        return;
    Frame frame{name, is_hidden, std::nullopt, starts_.size()};
    if (name == u"a") {
        if (const HtmlAttribute* href = attributes.find(QStringLiteral("href")))
            frame.link_target = href->value.value_or(QString());
    }
    stack.push_back(std::move(frame));
    ++open_[name];
    if (name == u"pre")
        ++open_pre_;
    if (self_closing)
        end_tag(name);
}

void PlainText::end_tag(const QString& name) {
    if (open_.value(name) == 0)
        return;
    // Elements still open inside the one being closed end with it.
    for (;;) {
        const bool last = stack.back().tag == name;
        finish_frame();
        if (last)
            return;
    }
}

void PlainText::text(const QString& text) {
    if (hidden())
        return;
    append(open_pre_ > 0 ? text : fold_white_space(text));
}

QString PlainText::result() {
    while (!stack.empty())
        finish_frame();
    return clean_lines(text_);
}

void PlainText::append(QStringView fragment) {
    starts_.push_back(text_.size());
    text_ += fragment;
    qsizetype lead = 0;
    while (lead < fragment.size() && fragment[lead].isSpace())
        ++lead;
    qsizetype trail = 0;
    while (trail < fragment.size() - lead && fragment[fragment.size() - 1 - trail].isSpace())
        ++trail;
    lead_.push_back(lead);
    trail_.push_back(lead == fragment.size() ? lead : trail);
    blank_free_.push_back(blank_free_.back() + (lead < fragment.size() ? 1 : 0));
}

QStringView PlainText::last_fragment() const {
    return starts_.empty() ? QStringView() : QStringView(text_).sliced(starts_.back());
}

// The fragments from `start` on, joined and trimmed as QString::trimmed would: found with two
// binary searches for the first and the last fragment that is not blank.
QStringView PlainText::label(std::size_t start) const {
    const std::size_t count = starts_.size();
    if (blank_free_[count] == blank_free_[start])
        return {};
    const auto from = blank_free_.begin() + static_cast<std::ptrdiff_t>(start) + 1;
    const auto to = blank_free_.begin() + static_cast<std::ptrdiff_t>(count) + 1;
    const auto first =
        std::size_t(std::lower_bound(from, to, blank_free_[start] + 1) - from) + start;
    const auto last = std::size_t(std::lower_bound(from, to, blank_free_[count]) - from) + start;
    const qsizetype begin = starts_[first] + lead_[first];
    const qsizetype end = (last + 1 < count ? starts_[last + 1] : text_.size()) - trail_[last];
    return QStringView(text_).sliced(begin, end - begin);
}

// Looks at the last fragment only; the doubled blank lines this can leave are removed at the
// end.
void PlainText::separate(const QString& tag) {
    const QStringView last = last_fragment();
    if (BLOCKS.contains(tag)) {
        if (last.endsWith(u"\n\n"))
            return;
        append(last.endsWith(u'\n') ? u"\n" : u"\n\n");
    } else if (tag == u"br") {
        append(u"\n");
    } else if (tag == u"hr" || tag == u"tr" || tag == u"li") {
        if (!last.endsWith(u'\n'))
            append(u"\n");
    } else if (tag == u"td" || tag == u"th") {
        append(u" ");
    }
}

void PlainText::finish_frame() {
    Frame frame = std::move(stack.back());
    stack.pop_back();
    --open_[frame.tag];
    if (frame.tag == u"pre")
        --open_pre_;
    if (frame.hidden)
        return;
    if (frame.link_target && !frame.link_target->isEmpty()) {
        const QStringView text = label(frame.start);
        const QString& target = *frame.link_target;
        if (text.isEmpty())
            append(target);
        else if (text != target)
            append(QString(QStringLiteral(": ") + target));
    }
    separate(frame.tag);
}

QString plain_text(const QString& final_html) {
    PlainText converter;
    HtmlTokenizer tokenizer(converter);
    tokenizer.feed(final_html);
    tokenizer.close();
    return converter.result();
}

}  // namespace tellvane
