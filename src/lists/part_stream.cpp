/*
 * Passes a part's bytes on unchanged, from a device or from runs in memory, until a start tag
 * carries too many attributes. Each read lands in readData(), which fetches a chunk from source_
 * or through from_runs() and has AttributeCount::scan() look at it before handing it over. The
 * counter keeps its state between chunks, so a tag, a name or a closing mark may be split across
 * reads, and chunks must reach it once and in order. A failed count sets failed_, after which the
 * stream reports its end and further reads return an error.
 */
#include "lists/part_stream.h"

#include "lists/plain_xml.h"
#include "lists/workbook_errors.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tellvane {

namespace {

bool space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Counts the attributes of each start tag as the bytes go by, whatever chunks they come in.
// Comments, CDATA sections and processing instructions are passed over; at a document type
// declaration it stops looking, since XmlPart refuses the part there anyway.
class AttributeCount {
  public:
    // False once a tag has too many.
    bool scan(QByteArrayView bytes) {
        const char* p = bytes.data();
        const char* const end = p + bytes.size();
        // In text, memchr jumps to the next "<"; inside markup the bytes go through step() one at
        // a time. A chunk that ends midway leaves state_ where the next chunk picks it up.
        while (p < end) {
            if (state_ == text) {
                p = static_cast<const char*>(
                    std::memchr(p, '<', static_cast<std::size_t>(end - p)));
                if (!p)
                    return true;
                state_ = open;
                ++p;
                continue;
            }
            if (!step(*p++))
                return false;
        }
        return true;
    }

  private:
    enum State {
        text,
        open,
        tag_name,
        in_tag,
        attribute_name,
        after_name,
        before_value,
        value,
        end_tag,
        markup,
        comment,
        cdata,
        instruction,
        off
    };

    bool step(char c) {
        switch (state_) {
            case text:
                break;
            case open:
                // The counts are per tag, so they start again here. The byte being judged is the
                // one after "<", which for "<a" is already the first letter of the name.
                attributes_ = declarations_ = 0;
                matched_ = 0;
                state_ = c == '/' ? end_tag : c == '?' ? instruction : c == '!' ? markup : tag_name;
                break;
            case tag_name:
                if (c == '>')
                    state_ = text;
                else if (space(c) || c == '/')
                    state_ = in_tag;
                break;
            // A ">" ends the tag here but not inside a value, so `<a b="x>y" c="1">` counts two
            // attributes.
            case in_tag:
                if (c == '>')
                    state_ = text;
                else if (c == '"' || c == '\'')
                    begin_value(c);
                else if (!space(c) && c != '/' && c != '=')
                    begin_name(c);
                break;
            // An attribute is counted at its "=", so a name without one adds nothing. The two
            // states differ in what a further letter does: it extends the name, or after white
            // space starts a new one.
            case attribute_name:
            case after_name:
                if (c == '=')
                    return named();
                if (c == '>')
                    state_ = text;
                else if (c == '"' || c == '\'')
                    begin_value(c);
                else if (space(c))
                    state_ = after_name;
                else if (state_ == after_name)
                    begin_name(c);
                else if (name_size_ < NAME_KEPT)
                    name_[name_size_++] = c;
                else
                    ++name_size_;
                break;
            case before_value:
                if (c == '"' || c == '\'')
                    begin_value(c);
                else if (c == '>')
                    state_ = text;
                else if (!space(c))
                    begin_name(c);
                break;
            case value:
                if (c == quote_)
                    state_ = in_tag;
                break;
            case end_tag:
                if (c == '>')
                    state_ = text;
                break;
            case markup: {
                // After "<!": a comment, a CDATA section, or a declaration.
                static constexpr char COMMENT[] = "--";
                static constexpr char CDATA[] = "[CDATA[";
                // matched_ is the position in both patterns: "<!--" reaches comment at 2,
                // "<![CDATA[" reaches cdata at 7, and "<!D" fits neither and goes to off, which no
                // byte leaves.
                const bool in_comment = matched_ < 2 && COMMENT[matched_] == c;
                const bool in_cdata = matched_ < 7 && CDATA[matched_] == c;
                ++matched_;
                if (in_comment && matched_ == 2)
                    state_ = comment;
                else if (in_cdata && matched_ == 7)
                    state_ = cdata;
                else if (!in_comment && !in_cdata)
                    state_ = off;
                // The closing marks are counted from zero, so the dashes that opened a comment do
                // not help to close it: "<!-->" is still open.
                if (state_ != markup)
                    matched_ = 0;
                break;
            }
            case comment:
            case cdata: {
                // "-->" and "]]>" end them.
                const char mark = state_ == comment ? '-' : ']';
                if (c == mark)
                    ++matched_;
                else if (c == '>' && matched_ >= 2)
                    state_ = text;
                else
                    matched_ = 0;
                break;
            }
            case instruction:
                // Tested before matched_ is updated, because the question is whether the byte
                // before this ">" was a "?".
                if (c == '>' && matched_ == 1)
                    state_ = text;
                matched_ = c == '?' ? 1 : 0;
                break;
            case off:
                break;
        }
        return true;
    }

    void begin_value(char quote) {
        quote_ = quote;
        state_ = value;
    }

    void begin_name(char c) {
        name_[0] = c;
        name_size_ = 1;
        state_ = attribute_name;
    }

    // An attribute's name is complete: "xmlns" and "xmlns:…" declare namespaces.
    bool named() {
        // name_ keeps six bytes while name_size_ goes on counting, which is enough to tell names
        // apart: "xmlns" has size 5, "xmlns:t" has size 7, and "xmlnsfoo" fails at the colon.
        const bool declaration = (name_size_ == 5 && std::memcmp(name_, "xmlns", 5) == 0) ||
                                 (name_size_ > 6 && std::memcmp(name_, "xmlns:", 6) == 0);
        int& count = declaration ? declarations_ : attributes_;
        state_ = before_value;
        return ++count <= MAX_XML_ATTRIBUTES;
    }

    static constexpr int NAME_KEPT = 6;
    State state_ = text;
    char quote_ = 0;
    int matched_ = 0;  // how much of what ends (or opens) the current markup has been seen
    int attributes_ = 0;
    int declarations_ = 0;
    char name_[NAME_KEPT] = {};
    int name_size_ = 0;
};

class PartStream : public QIODevice {
  public:
    // The source is kept by pointer and not owned, so it must outlive this stream. Unbuffered
    // keeps QIODevice from reading ahead into a buffer of its own.
    explicit PartStream(QIODevice& source) : source_(&source) { open(ReadOnly | Unbuffered); }
    explicit PartStream(XmlRuns runs) : runs_(std::move(runs)) { open(ReadOnly | Unbuffered); }

    bool isSequential() const override { return true; }
    bool atEnd() const override {
        return failed_ || (source_ ? source_->atEnd() : run_ == runs_.size());
    }
    qint64 bytesAvailable() const override {
        if (failed_)
            return 0;
        if (source_)
            return source_->bytesAvailable();
        qint64 left = 0;
        for (std::size_t i = run_; i < runs_.size(); ++i)
            left += runs_[i].size();
        return left - offset_;
    }

  protected:
    qint64 readData(char* data, qint64 max) override {
        if (failed_)
            return -1;
        const qint64 read = source_ ? source_->read(data, max) : from_runs(data, max);
        // The whole chunk is withheld when a tag in it goes over the limit, including the bytes
        // ahead of that tag.
        if (read > 0 && !count_.scan(QByteArrayView(data, read))) {
            failed_ = true;
            setErrorString(workbook_errors::corrupt());
            return -1;
        }
        return read;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    qint64 from_runs(char* data, qint64 max) {
        qint64 done = 0;
        // One call may span runs: with runs of 3 and 5 bytes and a max of 6, it copies 3 and then
        // 3, leaving run_ at 1 and offset_ at 3.
        while (done < max && run_ < runs_.size()) {
            const QByteArrayView run = runs_[run_];
            const qint64 size = std::min(max - done, run.size() - offset_);
            // An empty run may have a null pointer, which memcpy must not be given even for zero
            // bytes.
            if (size > 0)
                std::memcpy(data + done, run.data() + offset_, static_cast<std::size_t>(size));
            done += size;
            offset_ += size;
            if (offset_ == run.size()) {
                ++run_;
                offset_ = 0;
            }
        }
        return done;
    }

    QIODevice* source_ = nullptr;
    XmlRuns runs_;
    std::size_t run_ = 0;
    qint64 offset_ = 0;
    AttributeCount count_;
    bool failed_ = false;
};

}  // namespace

std::unique_ptr<QIODevice> part_stream(QIODevice& source) {
    return std::make_unique<PartStream>(source);
}

std::unique_ptr<QIODevice> part_stream(XmlRuns runs) {
    return std::make_unique<PartStream>(std::move(runs));
}

}  // namespace tellvane
