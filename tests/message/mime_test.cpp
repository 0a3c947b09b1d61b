// GMime first: glib has members named "signals", which Qt defines as a keyword.
#include <gmime/gmime.h>

#include "core/errors.h"
#include "core/json.h"
#include "message/header_values.h"
#include "message/message_id.h"
#include "message/mime.h"
#include "message/mime_encoding.h"
#include "message/plain_text.h"
#include "testsupport/host_process.h"
#include "testsupport/qt_print.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>

using namespace tellvane;

namespace {

// 13 October 2026, 10:00:00 UTC, a Tuesday.
constexpr double NOW = 1791885600.25;
// A bare address without a display name. Message-ID expectations below rely on its domain, and
// tests that want a name in From set it on the finished message.
const QString SENDER = QStringLiteral("nadawca@firma.example.pl");

// What an independent reader made of our bytes.
struct ReadPart {
    QString content_type;
    QString charset;
    QString content;  // decoded, CRLF turned into LF, trailing line feeds removed
};

// Files are compared by size and SHA-256 of their decoded bytes, so binary content never has to
// pass through a QString or the Python script's JSON.
struct ReadFile {
    QString content_type;
    QString filename;
    qint64 size = 0;
    QString sha256;  // of the decoded bytes
};

// One shape for both readers, so a test can run the same expectations over each. The reader's name
// is kept for traces and for the few places where the two report the same message differently.
struct ReadBack {
    QString reader;
    QString content_type;
    std::vector<std::pair<QString, QString>> headers;
    // Name and address of the first From entry. Both stay empty when a reader finds no sender.
    QString from_name;
    QString from_address;
    std::vector<ReadPart> parts;
    std::vector<ReadFile> attachments;
    // Filled by the Python reader alone. GMime's result leaves it empty, so the checks for no
    // defects rest on Python's parser.
    QStringList defects;

    // Wire order, with repeated headers kept, so comparing the list also catches a header that was
    // moved or written twice.
    QStringList names() const {
        QStringList out;
        for (const auto& h : headers)
            out << h.first;
        return out;
    }
    // Gives the first header of that name in any letter case. A missing header comes back as a
    // null string, which compares equal to an empty value; tests that care whether it is present
    // compare names().
    QString header(const QString& name) const {
        for (const auto& h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }
};

// Both sides of a comparison go through this or have no line feeds at the end. Line feeds at the
// end are dropped however many there are, but spaces stay: "a \r\n\r\n" becomes "a ", so a lost
// trailing space is still noticed.
QString as_read(QString content) {
    content.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    while (content.endsWith(u'\n'))
        content.chop(1);
    return content;
}

// Pipes the message to the script's standard input and rebuilds a ReadBack from the JSON it
// prints. A failure here is recorded without stopping the test, and the comparisons that follow
// then fail on the empty result as well.
ReadBack read_with_python(const QByteArray& wire) {
    const QString script =
        qEnvironmentVariable("TELLVANE_SOURCE_DIR") + "/tests/peers/mime_reader.py";
    // The distribution's own interpreter, not whichever one comes first on PATH.
    const QString interpreter = QFile::exists(QStringLiteral("/usr/bin/python3"))
                                    ? QStringLiteral("/usr/bin/python3")
                                    : QStringLiteral("python3");
    tellvane::testing::HostProcess python;
    python.start(interpreter, {script});
    // ADD_FAILURE records the failure and carries on; it does not return from this function.
    if (!python.waitForStarted())
        ADD_FAILURE() << "python3 is needed to re-read messages; install Debian's python3";
    python.write(wire);
    // Closing the channel is what marks the end of the message for the script. Without it a reader
    // waiting for end of input would sit there until the time limit below.
    python.closeWriteChannel();
    python.waitForFinished(30000);
    const QByteArray out = python.readAllStandardOutput();
    // The script's standard error goes into the failure text, since a traceback there is the
    // quickest way to see what it could not read.
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    ReadBack r;
    r.reader = QStringLiteral("python email");
    // Nothing printed means nothing to parse. The result carries just the reader's name, so the
    // caller's own checks report the missing parts.
    if (out.isEmpty())
        return r;
    const Json json = parse_json(out.toStdString());
    r.content_type = to_q(json["content_type"]);
    for (const auto& h : json["headers"])
        r.headers.emplace_back(to_q(h[0]), to_q(h[1]));
    // "from" is a list of name and address pairs and may be empty, so it is tested before the
    // first entry is indexed.
    if (!json["from"].empty()) {
        r.from_name = to_q(json["from"][0][0]);
        r.from_address = to_q(json["from"][0][1]);
    }
    for (const auto& p : json["parts"])
        r.parts.push_back(
            {to_q(p["content_type"]), to_q(p["charset"]), as_read(to_q(p["content"]))});
    for (const auto& a : json["attachments"])
        r.attachments.push_back({to_q(a["content_type"]), to_q(a["filename"]),
                                 a["size"].get<qint64>(), to_q(a["sha256"])});
    for (const auto& d : json["defects"])
        r.defects << to_q(d);
    return r;
}

// Takes ownership: the text is copied and then released with g_free. Use it for strings GMime
// allocates for the caller, such as the MIME type, and not for those that still belong to an
// object, such as a parameter or a file name.
QString take_gstring(char* text) {
    const QString out = QString::fromUtf8(text);
    g_free(text);
    return out;
}

// Decoded bytes of one leaf, with the transfer encoding undone by the data wrapper. The object has
// to be a GMimePart; the caller checks that before coming here.
QByteArray gmime_bytes(GMimeObject* object) {
    GMimeStream* out = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(GMIME_PART(object)), out);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
    // The byte array belongs to the memory stream, so its bytes are copied before the stream is
    // released.
    QByteArray copy(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
    g_object_unref(out);
    return copy;
}

// Describes any object, but reads content from leaf parts alone. For a multipart the content stays
// empty, which is enough where just the type is wanted, as for the message body.
ReadPart gmime_part(GMimeObject* object) {
    ReadPart part;
    part.content_type =
        take_gstring(g_mime_content_type_get_mime_type(g_mime_object_get_content_type(object)));
    // This string still belongs to the object, so it is copied and not freed. A part without a
    // charset gives an empty one.
    part.charset = QString::fromUtf8(g_mime_object_get_content_type_parameter(object, "charset"));
    if (GMIME_IS_PART(object)) {
        GMimeStream* out = g_mime_stream_mem_new();
        g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(GMIME_PART(object)), out);
        GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
        // Decoded as UTF-8 whatever charset the part names; the tests check the declared charset
        // separately.
        part.content = as_read(
            QString::fromUtf8(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len)));
        g_object_unref(out);
    }
    return part;
}

// Parses the same bytes in-process with GMime. Header list, sender and body are borrowed from the
// message, so everything is copied into the result before the message is released.
ReadBack read_with_gmime(const QByteArray& wire) {
    // A local static runs g_mime_init once, on the first call, before any other GMime function is
    // used here.
    static const bool initialised = (g_mime_init(), true);
    (void)initialised;
    ReadBack r;
    r.reader = QStringLiteral("GMime");
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(wire.constData(), wire.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    if (!message) {
        // No return here, so the parser and stream are still released at the end. The caller gets
        // a result holding just the reader's name.
        ADD_FAILURE() << "GMime could not read the message";
    } else {
        GMimeHeaderList* list = g_mime_object_get_header_list(GMIME_OBJECT(message));
        for (int i = 0; i < g_mime_header_list_get_count(list); ++i) {
            GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
            r.headers.emplace_back(QString::fromUtf8(g_mime_header_get_name(h)),
                                   QString::fromUtf8(g_mime_header_get_value(h)).trimmed());
        }
        if (InternetAddressList* from = g_mime_message_get_from(message);
            from && internet_address_list_length(from) > 0) {
            InternetAddress* a = internet_address_list_get_address(from, 0);
            r.from_name = QString::fromUtf8(internet_address_get_name(a));
            // An address can also be a group, which has no address of its own, so the cast is made
            // for mailboxes alone.
            if (INTERNET_ADDRESS_IS_MAILBOX(a))
                r.from_address = QString::fromUtf8(
                    internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)));
        }
        GMimeObject* body = g_mime_message_get_mime_part(message);
        r.content_type = gmime_part(body).content_type;
        // The leaves in order, as a mail program lists them: text parts, then files.
        std::function<void(GMimeObject*)> walk = [&](GMimeObject* object) {
            // A multipart adds no entry itself; its children are visited in order. For
            // multipart/mixed around multipart/alternative that yields text/plain, text/html and
            // then the files, whatever the depth.
            if (GMIME_IS_MULTIPART(object)) {
                for (int i = 0; i < g_mime_multipart_get_count(GMIME_MULTIPART(object)); ++i)
                    walk(g_mime_multipart_get_part(GMIME_MULTIPART(object), i));
                return;
            }
            // An attachment is told apart by its disposition, not its type, so a text/plain or
            // text/csv file lands among the attachments and not among the text parts.
            if (GMIME_IS_PART(object) && g_mime_part_is_attachment(GMIME_PART(object))) {
                const QByteArray bytes = gmime_bytes(object);
                r.attachments.push_back(
                    {gmime_part(object).content_type,
                     QString::fromUtf8(g_mime_part_get_filename(GMIME_PART(object))), bytes.size(),
                     QString::fromLatin1(
                         QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())});
                return;
            }
            r.parts.push_back(gmime_part(object));
        };
        walk(body);
        // Releasing the message also ends the life of the header list, addresses and body taken
        // from it, so it comes after the walk.
        g_object_unref(message);
    }
    g_object_unref(parser);
    g_object_unref(stream);
    return r;
}

// Reads the same bytes twice, with two unrelated parsers, so a mistake that one of them forgives
// can still show up in the other.
std::vector<ReadBack> read_back(const QByteArray& wire) {
    return {read_with_python(wire), read_with_gmime(wire)};
}

// The record most tests start from: no attachments, no extra headers and no stored Message-ID. The
// address has spaces and capitals on purpose, and the subject is not ASCII, so address clean-up
// and header encoding are exercised by default.
Record html_record() {
    Record r;
    r.line = 2;
    r.email = QStringLiteral("  Ania.Nowak@Example.com ");
    r.subject = QString::fromUtf8("Zażółć gęślą jaźń – oferta dla Pani Łucji");
    r.html = QByteArray(
        "<html><head><title>Meta</title></head><body>\n<p>Dzień dobry, Łucjo!</p>\n"
        "<p>Cena: 80&nbsp;£ — <a href=\"https://example.com/r?a=1&amp;b=2\">Pokoje</a></p>\n"
        "</body></html>");
    r.source =
        RecordSource(Json{{"email", "ania.nowak@example.com"}});  // no "_html": built as HTML
    return r;
}

// Changes one key in a copy of the stored source and puts the copy back, keeping the other keys.
// With false, the record's html field is sent as it is in a single text/plain part.
void set_html(Record& r, bool html) {
    Json source = r.source.json();
    source["_html"] = html;
    r.source = RecordSource(source);
}

QStringList names(const MimeMessage& m) {
    QStringList out;
    for (const auto& h : m.headers())
        out << h.name;
    return out;
}

// Takes what stands between the first two quotes of Content-Type: boundary="abc" gives abc. This
// suits multipart messages; in a plain text part the first quoted value is the charset. An empty
// boundary is skipped because replacing an empty string would insert the word around every
// character.
QString remove_boundary(QString text, const MimeMessage& m) {
    const QString type = m.header(u"Content-Type");
    const QString boundary = type.section(u'"', 1, 1);
    return boundary.isEmpty() ? text : text.replace(boundary, QStringLiteral("BOUNDARY"));
}

TEST(MimeMessage, HtmlMessageReadsBackAlikeInBothReaders) {
    Record record = html_record();
    record.headers.set("Reply-To", "biuro@firma.example.pl");
    record.headers.set("List-Unsubscribe",
                       "<mailto:wypisz@firma.example.pl>, <https://firma.example.pl/wypisz?id=1>");
    record.headers.set("In-Reply-To", "<a1@firma.example.pl>");
    record.headers.set("References", "<a0@firma.example.pl> <a1@firma.example.pl>");
    record.rfc_message_id = QStringLiteral("<179188560025.42.7@firma.example.pl>");
    const MimeMessage message = mime_message(SENDER, record, NOW);

    // The complete header order. Per-message headers stand between To and MIME-Version, while Date
    // and Message-ID come last.
    const QStringList order = {"Subject",          "From",        "To",         "Reply-To",
                               "List-Unsubscribe", "In-Reply-To", "References", "MIME-Version",
                               "Content-Type",     "Date",        "Message-ID"};
    EXPECT_EQ(names(message), order);
    EXPECT_EQ(message.to(), "ania.nowak@example.com");
    // NOW carries a quarter of a second, which the date drops.
    EXPECT_EQ(message.header(u"Date"), "Tue, 13 Oct 2026 10:00:00 +0000");
    EXPECT_EQ(message.plain_part(), plain_text(record.html_text()));
    EXPECT_EQ(message.html_part(), record.html_text());

    for (const ReadBack& r : read_back(message.to_bytes())) {
        SCOPED_TRACE(r.reader.toStdString());
        EXPECT_EQ(r.defects, QStringList());
        QStringList expected = order;
        if (r.reader == u"GMime")
            expected.removeAll(QStringLiteral("Content-Type"));  // GMime files it with the body
        EXPECT_EQ(r.names(), expected);
        // Content-Type is left out because GMime does not list it among the message headers; its
        // type is checked on its own below.
        for (const auto& h : message.headers()) {
            if (h.name != u"Content-Type") {
                EXPECT_EQ(r.header(h.name), h.value) << h.name.toStdString();
            }
        }
        EXPECT_EQ(r.content_type, "multipart/alternative");
        // An assertion, not an expectation, since the lines below index both parts.
        ASSERT_EQ(r.parts.size(), 2u);
        EXPECT_EQ(r.parts[0].content_type, "text/plain");
        EXPECT_EQ(r.parts[1].content_type, "text/html");
        EXPECT_EQ(r.parts[0].charset, "utf-8");
        EXPECT_EQ(r.parts[1].charset, "utf-8");
        EXPECT_EQ(r.parts[0].content, message.plain_part());
        EXPECT_EQ(r.parts[1].content, record.html_text());
    }
}

// Each case gives the stored headers, the full header order they must lead to, and the values
// worth checking. The order list is exact, so a header that appears uninvited fails the case too.
TEST(MimeMessage, PerMessageHeaders) {
    struct Case {
        const char* name;
        Fields headers;
        QStringList order;
        Fields expected;
    };
    const QStringList base = {"Subject", "From", "To", "MIME-Version", "Content-Type"};
    const Case cases[] = {
        {"none", {}, base + QStringList{"Date", "Message-ID"}, {}},
        {"References alone goes last",
         [] {
             // With no In-Reply-To beside it, References is placed after Message-ID instead of
             // before MIME-Version.
             Fields f;
             f.set("References", "<r@x.pl>");
             return f;
         }(),
         base + QStringList{"Date", "Message-ID", "References"},
         [] {
             Fields f;
             f.set("References", "<r@x.pl>");
             return f;
         }()},
        {"References defaults to In-Reply-To",
         [] {
             Fields f;
             // Surrounding spaces and the line break are trimmed, and the cleaned value is then
             // used for References as well.
             f.set("In-Reply-To", " <i@x.pl>\r\n");
             return f;
         }(),
         QStringList{"Subject", "From", "To", "In-Reply-To", "References", "MIME-Version",
                     "Content-Type", "Date", "Message-ID"},
         [] {
             Fields f;
             f.set("In-Reply-To", "<i@x.pl>");
             f.set("References", "<i@x.pl>");
             return f;
         }()},
        {"line breaks removed from List-Unsubscribe",
         [] {
             Fields f;
             // The CR and LF go, while the space after them stays as the one separating the two
             // targets.
             f.set("List-Unsubscribe", "<mailto:u@x.pl>,\r\n <https://x.pl/u>");
             return f;
         }(),
         QStringList{"Subject", "From", "To", "List-Unsubscribe", "MIME-Version", "Content-Type",
                     "Date", "Message-ID"},
         [] {
             Fields f;
             f.set("List-Unsubscribe", "<mailto:u@x.pl>, <https://x.pl/u>");
             return f;
         }()},
        {"List-Unsubscribe stored before non-ASCII was encoded",
         [] {
             Fields f;
             f.set("List-Unsubscribe", "<https://x.pl/wypisz/żółw>");
             return f;
         }(),
         QStringList{"Subject", "From", "To", "List-Unsubscribe", "MIME-Version", "Content-Type",
                     "Date", "Message-ID"},
         [] {
             Fields f;
             // Each non-ASCII letter becomes its UTF-8 bytes in percent form: ż is C5 BC, ó is C3
             // B3 and ł is C5 82. The ASCII w is left alone.
             f.set("List-Unsubscribe", "<https://x.pl/wypisz/%C5%BC%C3%B3%C5%82w>");
             return f;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record record = html_record();
        record.headers = c.headers;
        const MimeMessage message = mime_message(SENDER, record, NOW);
        EXPECT_EQ(names(message), c.order);
        for (const auto& [name, value] : c.expected)
            EXPECT_EQ(message.header(name), value) << name.toStdString();
    }
}

// In a text template, tags and entities are ordinary characters: neither <b> nor &amp; may be
// interpreted, and the indentation in the last line has to survive.
TEST(MimeMessage, TextTemplateIsOnePlainPartWithExactlyTheText) {
    Record record = html_record();
    set_html(record, false);
    record.html = "Dzień dobry <b>Ania</b> &amp; reszta,\n\n  wcięcie zostaje";
    const MimeMessage message = mime_message(SENDER, record, NOW);
    EXPECT_FALSE(message.is_multipart());
    EXPECT_EQ(message.header(u"Content-Type"), "text/plain; charset=\"utf-8\"");
    // Polish letters rule out 7bit, and the lines are short enough to go without further encoding.
    EXPECT_EQ(message.header(u"Content-Transfer-Encoding"), "8bit");
    for (const ReadBack& r : read_back(message.to_bytes())) {
        SCOPED_TRACE(r.reader.toStdString());
        EXPECT_EQ(r.content_type, "text/plain");
        ASSERT_EQ(r.parts.size(), 1u);
        EXPECT_EQ(r.parts[0].charset, "utf-8");
        EXPECT_EQ(r.parts[0].content, record.html_text());
    }
}

// A stored identifier wins whatever the time, so building the same record again a minute later
// names the same message. Without one, every build makes a new identifier.
TEST(MimeMessage, MessageIdIsKeptOrMadeInTheSendersDomain) {
    Record record = html_record();
    record.rfc_message_id = QStringLiteral("<stored.1@firma.example.pl>");
    EXPECT_EQ(mime_message(SENDER, record, NOW).message_id(), record.rfc_message_id);
    EXPECT_EQ(mime_message(SENDER, record, NOW + 60).message_id(), record.rfc_message_id);

    record.rfc_message_id.clear();
    const QString first = mime_message(SENDER, record, NOW).message_id();
    const QString second = mime_message(SENDER, record, NOW).message_id();
    // Three numbers and the sender's domain: the time in hundredths of a second, the process id,
    // and a number that keeps identifiers apart.
    const QRegularExpression form(
        QStringLiteral("^<(\\d+)\\.(\\d+)\\.(\\d+)@firma\\.example\\.pl>$"));
    const auto match = form.match(first);
    ASSERT_TRUE(match.hasMatch()) << first.toStdString();
    // 1791885600.25 seconds times 100.
    EXPECT_EQ(match.captured(1), "179188560025");
    EXPECT_EQ(match.captured(2).toLongLong(), QCoreApplication::applicationPid());
    // Moment and process are the same for both builds, so the difference has to come from the last
    // number.
    EXPECT_NE(first, second);
}

TEST(MimeMessage, DatesOnlyTheYears1970To9999) {
    EXPECT_EQ(rfc5322_date(0), "Thu, 01 Jan 1970 00:00:00 +0000");
    // The fraction is cut, not rounded: rounding up would give 253402300800, the first second of
    // the year 10000.
    EXPECT_EQ(rfc5322_date(253402300799.99), "Fri, 31 Dec 9999 23:59:59 +0000");
    Record record = html_record();
    // Values on both sides of the range and beyond it. -0.5 would turn into a valid 0 if cut to an
    // integer first, 1e19 no longer fits a signed 64-bit integer, and NaN fails every ordinary
    // comparison, so a check written the wrong way round would let it through.
    const double refused[] = {-0.5,
                              253402300800,
                              1e12,
                              9e18,
                              1e19,
                              1e300,
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    for (const double now : refused) {
        SCOPED_TRACE(now);
        // With a stored identifier no new one has to be made, so this pass shows that the time is
        // refused for the Date header too, and not just while making a Message-ID.
        for (const QString& stored : {QString(), QStringLiteral("<stored.1@firma.example.pl>")}) {
            record.rfc_message_id = stored;
            try {
                mime_message(SENDER, record, now);
                ADD_FAILURE() << "built a message";
            } catch (const ValidationError& e) {
                EXPECT_EQ(e.message, MESSAGE_TIME_REFUSED);
            }
        }
        EXPECT_THROW(new_message_id(SENDER, now), ValidationError);
    }
}

TEST(MimeMessage, TwoBuildsAtTheSameMomentDifferOnlyInTheBoundary) {
    Record record = html_record();
    // Without a stored identifier each build would make its own, and the two messages would differ
    // in more than the boundary.
    record.rfc_message_id = QStringLiteral("<stored.1@firma.example.pl>");
    const MimeMessage a = mime_message(SENDER, record, NOW);
    const MimeMessage b = mime_message(SENDER, record, NOW);
    const QString wire_a = QString::fromUtf8(a.to_bytes());
    const QString wire_b = QString::fromUtf8(b.to_bytes());
    EXPECT_NE(wire_a, wire_b);
    EXPECT_EQ(remove_boundary(wire_a, a), remove_boundary(wire_b, b));
    // Writing one message twice gives the same bytes, so the boundary is settled when the message
    // is built and not when it is written out.
    EXPECT_EQ(a.to_bytes(), a.to_bytes());
}

// Lines of up to 78 bytes go as they are, 7bit or 8bit. Once a line is longer, the shorter of
// quoted-printable and base64 is taken. Bytes count, not letters: 39 times ż is 78 bytes. Thirty
// times "żółć " is 270 bytes, which base64 makes 360 and quoted-printable at least 750.
TEST(MimeMessage, TransferEncodingFollowsLineLengths) {
    // Exactly ten lines, so what a case appends starts on the eleventh. The 400 ż appended in one
    // case would need 2400 characters in quoted-printable and about 1070 in base64, yet
    // quoted-printable is expected, because the ten ASCII lines on top decide.
    const QString ascii_lines = QStringLiteral("short line\n").repeated(10);
    const QString polish_lines = QString::fromUtf8("żółć źdźbło\n").repeated(10);
    const QString long_ascii = QStringLiteral("x = y ").repeated(200);
    const struct {
        const char* name;
        QString text;
        const char* encoding;
    } cases[] = {
        {"ASCII", "Dear Ann,\n\nsee you.", "7bit"},
        {"not ASCII", QString::fromUtf8("Droga Łucjo,\n\ndo zobaczenia."), "8bit"},
        {"78 bytes", QString(78, u'a'), "7bit"},
        {"79 bytes", QString(79, u'a') + QStringLiteral("\ntrailing space \n"), "quoted-printable"},
        {"78 bytes of UTF-8", QString::fromUtf8("ż").repeated(39), "8bit"},
        {"long Polish line", QString::fromUtf8("żółć ").repeated(30), "base64"},
        {"first ten lines decide: Polish", polish_lines + long_ascii, "base64"},
        {"first ten lines decide: ASCII", ascii_lines + QString::fromUtf8("ż").repeated(400),
         "quoted-printable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(transfer_encoding_for(c.text), c.encoding);
        // The choice compares sizes counted without encoding; they are the encodings' sizes.
        const QByteArray crlf = mime::crlf_text(c.text);
        EXPECT_EQ(mime::quoted_printable_size(crlf), mime::quoted_printable(crlf).size());
        // Base64 grows by length alone, so its counter takes a number; quoted-printable depends on
        // which bytes occur, so its counter needs the text.
        EXPECT_EQ(mime::base64_lines_size(crlf.size()), mime::base64_lines(crlf).size());
        Record record = html_record();
        record.html = c.text.toUtf8();
        // As a text record the message has one part, so the encoding under test is that of the
        // whole body.
        set_html(record, false);
        const QByteArray wire = mime_message(SENDER, record, NOW).to_bytes();
        // 78 characters and the CR of the line end.
        for (const QByteArray& line : wire.split('\n'))
            EXPECT_LE(line.size(), 79) << line.toStdString();
        for (const ReadBack& r : read_back(wire)) {
            SCOPED_TRACE(r.reader.toStdString());
            ASSERT_EQ(r.parts.size(), 1u);
            // The expected text gets the same treatment as the one read. Several cases end in a
            // space, which has to come back, since as_read removes just line feeds.
            EXPECT_EQ(r.parts[0].content, as_read(c.text));
        }
    }
}

// For a server without 8BITMIME: only 8bit parts change, to quoted-printable, and read back as
// the same text; a message without one keeps its bytes.
TEST(MimeMessage, SevenBitFormChangesOnlyTheEightBitParts) {
    // eight_bit tells whether the ordinary form has an 8bit part. The long Polish line has none,
    // although it is not ASCII, because base64 was already chosen for it. The Polish text also has
    // a line that starts with a dot, which must read back unchanged.
    const struct {
        const char* name;
        QString text;
        bool html;
        bool eight_bit;
    } cases[] = {
        {"HTML", html_record().html_text(), true, true},
        {"Polish text", QString::fromUtf8("Droga Łucjo,\n\n.do zobaczenia."), false, true},
        {"ASCII text", "Dear Ann,\n\nsee you.", false, false},
        {"long Polish line: base64 already", QString::fromUtf8("żółć ").repeated(30), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Record record = html_record();
        record.html = c.text.toUtf8();
        set_html(record, c.html);
        const MimeMessage message = mime_message(SENDER, record, NOW);
        EXPECT_EQ(message.has_8bit_part(), c.eight_bit);
        const QByteArray seven = message.to_7bit_bytes();
        if (!c.eight_bit) {
            // With nothing to convert, the two forms must match byte for byte.
            EXPECT_EQ(seven, message.to_bytes());
            continue;
        }
        // The cast matters: where char is signed, bytes of 0x80 and above are negative and would
        // pass the comparison.
        EXPECT_TRUE(std::all_of(seven.begin(), seven.end(),
                                [](char b) { return static_cast<unsigned char>(b) < 0x80; }));
        // The header must change along with the content; a part still labelled 8bit would be
        // announced wrongly.
        EXPECT_FALSE(seven.contains("8bit"));
        for (const ReadBack& r : read_back(seven)) {
            SCOPED_TRACE(r.reader.toStdString());
            EXPECT_EQ(r.defects, QStringList());
            ASSERT_EQ(r.parts.size(), c.html ? 2u : 1u);
            // The last part is the HTML one in an HTML message and the sole part in a text
            // message, so one line covers both.
            EXPECT_EQ(r.parts.back().content, as_read(c.text));
            if (c.html) {
                EXPECT_EQ(r.parts[0].content, as_read(message.plain_part()));
            }
        }
    }
}

TEST(MimeMessage, PolishSubjectsAndDisplayNamesRoundTrip) {
    // Subjects chosen for where they have to be cut or encoded. The one containing =?utf-8?q?x?=
    // must itself be encoded, or readers would show a bare x. Seventy-one x and "Subject: " make
    // 80 characters, too many to share the first line.
    const QString subjects[] = {
        QString::fromUtf8("Żółw"),
        QString::fromUtf8("Oferta: zniżka 20% — tylko dziś, dla Pani Łucji (i rodziny)!"),
        QString::fromUtf8("Bardzo długi temat wiadomości, który na pewno nie zmieści się w "
                          "jednej linii nagłówka: zażółć gęślą jaźń, ĄĆĘŁŃÓŚŹŻ ąćęłńóśźż"),
        QStringLiteral("Looks encoded =?utf-8?q?x?= but is not"),
        QString::fromUtf8("Zwykły temat, a na końcu długie-słowo-bez-spacji-które-trzeba-"
                          "zakodować-w-kilku-słowach-zakodowanych-ąęść"),
        // ASCII words no line can hold: cut as encoded words rather than sent as one line.
        QStringLiteral("Oferta_specjalna").repeated(80),
        QStringLiteral("x").repeated(71) + QStringLiteral(" na pierwszej linii"),
        QString::fromUtf8("Zniżka ") + QStringLiteral("https://example.com/").repeated(6) +
            QString::fromUtf8(" żółw"),
    };
    // The header value as set, and the name a reader should show for it. Names with a comma are
    // quoted in the header, since a bare comma separates addresses; the quotes are not part of the
    // name that comes back.
    const std::pair<QString, QString> senders[] = {
        {QString::fromUtf8("Łukasz Żółtowski <nadawca@firma.example.pl>"),
         QString::fromUtf8("Łukasz Żółtowski")},
        {QString::fromUtf8("\"Kowalski, Łucja\" <nadawca@firma.example.pl>"),
         QString::fromUtf8("Kowalski, Łucja")},
        {QStringLiteral("\"Kowalski, Jan\" <nadawca@firma.example.pl>"),
         QStringLiteral("Kowalski, Jan")},
        {QStringLiteral("Dzial-Sprzedazy").repeated(8) +
             QStringLiteral(" <nadawca@firma.example.pl>"),
         QStringLiteral("Dzial-Sprzedazy").repeated(8)},
    };
    for (const QString& subject : subjects) {
        for (const auto& [from, display_name] : senders) {
            SCOPED_TRACE(subject.toStdString() + " / " + from.toStdString());
            Record record = html_record();
            record.subject = subject;
            MimeMessage message = mime_message(SENDER, record, NOW);
            message.set_header(QStringLiteral("From"), from);
            // Replacing From keeps its place after Subject instead of adding it at the end.
            EXPECT_EQ(message.headers()[1].name, "From");
            const QByteArray wire = message.to_bytes();
            // The two extra characters keep the CRLF of the last header line, so that it is
            // checked like the others.
            const QByteArray head = wire.left(wire.indexOf("\r\n\r\n") + 2);
            for (const QByteArray& line : head.split('\n')) {
                // 78 characters and the CR that split leaves at the end.
                EXPECT_LE(line.size(), 79) << line.toStdString();
                // A CR inside a line would be a line break to some readers, so it may stand at the
                // end alone.
                EXPECT_FALSE(line.contains('\r') && !line.endsWith('\r'));
            }
            for (const ReadBack& r : read_back(wire)) {
                SCOPED_TRACE(r.reader.toStdString());
                EXPECT_EQ(r.defects, QStringList());
                EXPECT_EQ(r.header("Subject"), subject);
                // Python's reader puts a space between the encoded words of a display name,
                // which RFC 2047 readers (GMime, mail programs) join as they are.
                if (r.reader == u"python email" && display_name.size() > 60)
                    EXPECT_EQ(QString(r.from_name).remove(u' '), display_name);
                else
                    EXPECT_EQ(r.from_name, display_name);
                EXPECT_EQ(r.from_address, SENDER);
            }
        }
    }
}

// Identifiers and unsubscribe targets cannot be cut: lines break only between them, and even a
// single one of the longest we accept stays within the 998 characters every reader takes.
TEST(MimeMessage, LongPerMessageHeadersFoldBetweenTheirItems) {
    const QString target = QStringLiteral("<https://example.com/wypisz?kampania=2026&id=%1>");
    const QString id = QStringLiteral("<%1@firma.example.pl>");
    // Brackets and domain add 19 characters, so the whole identifier comes to MAX_HEADER_TOKEN -
    // 3.
    const QString longest_id = id.arg(QString(MAX_HEADER_TOKEN - 22, u'a'));
    const struct {
        QString name;
        QString value;
        // Counted without the line end. 78 is expected where every item fits on a line of its own,
        // 998 where a single item is longer than that.
        int longest_line;
    } cases[] = {
        {"List-Unsubscribe",
         QStringList{target.arg(1), target.arg(2), target.arg(3),
                     "<mailto:wypisz@firma.example.pl>"}
             .join(", "),
         78},
        {"References",
         QStringList{id.arg("a1"), id.arg("b2"), id.arg("c3"), id.arg("d4")}.join(' '), 78},
        {"References", id.arg("a1") + u' ' + longest_id, 998},
        {"List-Unsubscribe",
         u'<' + QStringLiteral("https://example.com/") + QString(870, u'x') + u'>', 998},
    };
    // The target links are 47 characters each, so two of them cannot share a line. The four short
    // identifiers come to 87 characters with their spaces and need a fold as well.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + ": " + c.value.left(60).toStdString());
        Record record = html_record();
        record.headers.set(c.name, c.value);
        const QByteArray wire = mime_message(SENDER, record, NOW).to_bytes();
        const QByteArray head = wire.left(wire.indexOf("\r\n\r\n") + 2);
        int longest = 0;
        for (const QByteArray& line : head.split('\n'))
            longest = std::max(longest, int(line.size()) - 1);
        // The longest line of the whole head, Subject and the others included, not of the tested
        // header alone.
        EXPECT_LE(longest, c.longest_line);
        // A head that was not found would pass the limit above: indexOf gives -1 and left then
        // keeps one character. The lower bound catches that.
        EXPECT_GT(longest, 40);
        for (const ReadBack& r : read_back(wire)) {
            SCOPED_TRACE(r.reader.toStdString());
            EXPECT_EQ(r.defects, QStringList());
            // A fold may leave extra white space between items; simplified() reduces it to the
            // single spaces of the original value.
            EXPECT_EQ(r.header(c.name).simplified(), c.value);
        }
    }
}

// Stored values are checked again when the message is built, because a record can hold something
// that rendering would not have let in. Each change spoils one field of a good record and must be
// refused with exactly this message.
TEST(MimeMessage, NoLineBreakReachesAHeader) {
    const QString header_message =
        QString::fromUtf8("Nagłówek zawiera niedozwolony znak lub nową linię.");
    const struct {
        const char* name;
        std::function<void(Record&)> change;
        QString message;
    } cases[] = {
        {"Reply-To with a line break",
         [](Record& r) { r.headers.set("Reply-To", "a@x.pl\r\nBcc: all@x.pl"); }, header_message},
        {"stored Message-ID with a line break",
         [](Record& r) { r.rfc_message_id = "<a@x.pl>\nBcc: all@x.pl"; }, header_message},
        {"subject with a line feed", [](Record& r) { r.subject = "Hello\nBcc: all@x.pl"; },
         header_message},
        {"stored In-Reply-To that is no message id",
         [](Record& r) { r.headers.set("In-Reply-To", "<a\"b@x.pl>"); },
         QString::fromUtf8(
             "In-Reply-To: wymagany RFC Message-ID w nawiasach <…>, nie identyfikator Gmail API.")},
        {"address no longer valid", [](Record& r) { r.email = "Ania <a@x.pl>"; },
         QString::fromUtf8("Nieprawidłowy adres e-mail (wymagany pojedynczy adres bez nazwy).")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Record record = html_record();
        c.change(record);
        try {
            mime_message(SENDER, record, NOW);
            ADD_FAILURE() << "built a message";
        } catch (const ValidationError& e) {
            EXPECT_EQ(e.message, c.message);
        }
    }
    MimeMessage message = mime_message(SENDER, html_record(), NOW);
    // A lone CR counts as a line break here. The refused call must leave the message as it was, so
    // From still holds the sender.
    EXPECT_THROW(message.set_header("From", "Jan <a@x.pl>\rBcc: all@x.pl"), ValidationError);
    EXPECT_EQ(message.from(), SENDER);
}

// --- Attachments ---------------------------------------------------------------------------

struct FileFixture {
    QString name;
    QByteArray content;
    QString content_type;
};

// Repeatable bytes from a xorshift generator: the same size and seed give the same content, and so
// the same hash, wherever it is made. The starting state must not be zero, since shifts and xors
// would then yield zeros for ever.
QByteArray noise(qsizetype size, int seed) {
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = 2463534242u + quint32(seed);
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = char(x & 0xff);
    }
    return out;
}

// The hash made here is also what memory_reader uses to find the content again, so a change to a
// fixture's bytes carries over to both without further edits.
Attachment attachment_of(const FileFixture& f) {
    return {f.name,
            f.content_type,
            f.content.size(),
            QString::fromLatin1(
                QCryptographicHash::hash(f.content, QCryptographicHash::Sha256).toHex()),
            {}};
}

// Content from memory, handed over in pieces of `piece` bytes.
ContentReader memory_reader(const std::vector<FileFixture>& files, qsizetype piece) {
    // Both values are captured by copy, so the reader may outlive the vector it was given.
    return [files, piece](const Attachment& file, const ContentSink& sink) {
        for (const FileFixture& f : files) {
            // Matched by hash and not by name, so two fixtures with equal bytes would stand in for
            // each other.
            if (attachment_of(f).sha256 != file.sha256)
                continue;
            // 57 bytes in pieces of 56 arrive as 56 and then 1. For an empty file the loop does
            // not run and the sink is not called, which still counts as delivered.
            for (qsizetype i = 0; i < f.content.size(); i += piece)
                sink(QByteArrayView(f.content).sliced(i, std::min(piece, f.content.size() - i)));
            return;
        }
        // Reached when no fixture has the hash; returning quietly would look like an empty file.
        throw ValidationError(QStringLiteral("brak"));
    };
}

const std::vector<FileFixture>& fixture_files() {
    // Sizes cover the ends of base64: 100,012 bytes leave one over after groups of three, 57 fill
    // one line of 76 characters exactly, and there is an empty file and one of a single byte.
    // Names cover quotes, backslashes, separators, a long ASCII word and an emoji, and the CSV has
    // CRLF that must arrive untouched.
    static const std::vector<FileFixture> files = {
        {QStringLiteral("faktura.pdf"), "%PDF-1.4\n" + noise(100'003, 1),
         QStringLiteral("application/pdf")},
        {QString::fromUtf8("Żółć – faktura nr 12/2026 dla Łucji Gęślej (korekta końcowa, "
                           "wersja ostateczna).pdf"),
         noise(57, 2), QStringLiteral("application/pdf")},
        {QStringLiteral("a\"b\\c; d=e.txt"), QByteArray(), QStringLiteral("text/plain")},
        {QStringLiteral("x").repeated(90) + QStringLiteral(".bin"), noise(1, 3),
         QStringLiteral("application/octet-stream")},
        {QString::fromUtf8("raport 😀 kwartał.csv"), "a;b\r\n1;2\r\n", QStringLiteral("text/csv")},
    };
    return files;
}

Record record_with_files(bool html) {
    Record record = html_record();
    set_html(record, html);
    // The default body is HTML, which would be sent literally here, so a text record gets a text
    // of its own, also with Polish letters.
    if (!html)
        record.html = QByteArray("Dzień dobry,\n\nw załączniku faktura.");
    for (const FileFixture& f : fixture_files())
        record.attachments.push_back(attachment_of(f));
    return record;
}

TEST(MimeAttachments, EveryFileReadsBackWithItsNameAndExactBytes) {
    for (const bool html : {true, false}) {
        SCOPED_TRACE(html ? "HTML" : "text");
        const Record record = record_with_files(html);
        const MimeMessage message =
            mime_message(SENDER, record, NOW, memory_reader(fixture_files(), 1000));
        EXPECT_TRUE(message.header(u"Content-Type").startsWith("multipart/mixed; boundary="));
        // The encoding belongs to the single parts; the outer multipart has none of its own.
        EXPECT_FALSE(message.has_header(u"Content-Transfer-Encoding"));
        // Both wire forms must carry the same text and files: converting 8bit text for a 7bit
        // server may not disturb the attachments.
        for (const QByteArray& wire : {message.to_bytes(), message.to_7bit_bytes()}) {
            for (const QByteArray& line : wire.split('\n'))
                EXPECT_LE(line.size(), 79) << line.toStdString();
            for (const ReadBack& r : read_back(wire)) {
                SCOPED_TRACE(r.reader.toStdString());
                EXPECT_EQ(r.defects, QStringList());
                EXPECT_EQ(r.content_type, "multipart/mixed");
                ASSERT_EQ(r.parts.size(), html ? 2u : 1u);
                // The body text, which is the HTML part when there are two.
                EXPECT_EQ(r.parts.back().content, as_read(record.html_text()));
                ASSERT_EQ(r.attachments.size(), fixture_files().size());
                for (std::size_t i = 0; i < fixture_files().size(); ++i) {
                    const Attachment expected = attachment_of(fixture_files()[i]);
                    EXPECT_EQ(r.attachments[i].filename, expected.name);
                    EXPECT_EQ(r.attachments[i].content_type, expected.content_type);
                    EXPECT_EQ(r.attachments[i].size, expected.size);
                    EXPECT_EQ(r.attachments[i].sha256, expected.sha256);
                }
            }
        }
    }
}

TEST(MimeAttachments, ThePiecesContentArrivesInDoNotChangeTheWireForm) {
    const Record record = record_with_files(true);
    const MimeMessage whole =
        mime_message(SENDER, record, NOW, memory_reader(fixture_files(), CONTENT_PIECE_BYTES));
    // A base64 line of 76 characters holds 57 bytes, so 56 and 58 make the pieces drift against
    // the line ends, and single bytes split every group of three. An encoder has to carry what is
    // left over from one piece to the next.
    for (const qsizetype piece : {qsizetype(1), qsizetype(56), qsizetype(58), qsizetype(4096)}) {
        SCOPED_TRACE(piece);
        const MimeMessage pieces =
            mime_message(SENDER, record, NOW, memory_reader(fixture_files(), piece));
        ASSERT_EQ(pieces.attachments().size(), whole.attachments().size());
        for (std::size_t i = 0; i < whole.attachments().size(); ++i) {
            EXPECT_EQ(pieces.attachments()[i].body, whole.attachments()[i].body);
            // Compared with encoding the content in one go, so that whole and pieces cannot agree
            // on the same wrong bytes.
            EXPECT_EQ(whole.attachments()[i].body, mime::base64_lines(fixture_files()[i].content));
        }
    }
}

TEST(MimeAttachments, NoMessageLeavesWithoutItsFiles) {
    const Record record = record_with_files(true);
    // The record lists files but no reader is passed, and this must be an error, not a message
    // without them.
    EXPECT_THROW(mime_message(SENDER, record, NOW), RuntimeError);
    // Delivers some content before failing, as a file that changes while it is read would. The
    // half-read part must not be sent, and the reader's own error must reach the caller with its
    // text unchanged.
    const ContentReader failing = [](const Attachment&, const ContentSink& sink) {
        sink("abc");
        throw ValidationError(QStringLiteral("Plik zmienił się."));
    };
    try {
        mime_message(SENDER, record, NOW, failing);
        ADD_FAILURE() << "built a message";
    } catch (const ValidationError& e) {
        EXPECT_EQ(e.message, "Plik zmienił się.");
    }
    // Without files nothing changes: the same headers and the same single body.
    const MimeMessage plain = mime_message(SENDER, html_record(), NOW, failing);
    // The reader passed here throws when called, so getting a message at all shows that it is not
    // used for a record without files.
    EXPECT_TRUE(plain.attachments().empty());
    EXPECT_TRUE(plain.header(u"Content-Type").startsWith("multipart/alternative"));
}

TEST(MimeAttachments, StructureListsTheTreeOfParts) {
    Record record = record_with_files(true);
    // Keeps faktura.pdf alone, so the expected tree stays short.
    record.attachments.resize(1);
    Record text_only = record;
    // The message is built without files and the list is handed to mime_structure separately,
    // which draws the multipart/mixed level from it. No file content has to be read for that.
    text_only.attachments.clear();
    const MimeMessage message = mime_message(SENDER, text_only, NOW);
    // The HTML part is quoted-printable because its price line takes 82 bytes, over the limit of
    // 78, while the text is mostly ASCII. The file size is that of the content, not of its base64
    // form: 100,012 bytes show as 101 KB.
    EXPECT_EQ(mime_structure(message, record.attachments),
              QString::fromUtf8("multipart/mixed\n"
                                "    multipart/alternative\n"
                                "        text/plain; charset=utf-8 · 8bit · 76 B\n"
                                "        text/html; charset=utf-8 · quoted-printable · 171 B\n"
                                "    application/pdf · faktura.pdf · 101 KB · base64 · "
                                "Content-Disposition: attachment"));
}

}  // namespace
