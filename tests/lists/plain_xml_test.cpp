// The quick XML reader takes only plain, well-formed XML and gives up on everything else,
// hostile documents first: nothing it reads is ever anything QXmlStreamReader would refuse.

#include "lists/plain_xml.h"

#include <QString>

#include <gtest/gtest.h>

namespace tellvane {
namespace {

// Every token as text: "<name", ">name", "'text'", or "gave up".
QString walk(const QByteArray& xml) {
    QString out;
    try {
        PlainXml reader(xml);
        for (PlainXml::Token token = reader.token(); token != PlainXml::end_document;
             token = reader.next()) {
            if (token == PlainXml::start_element)
                out += u'<' + QString::fromUtf8(reader.name()) + u' ';
            else if (token == PlainXml::end_element)
                out += u'>' + QString::fromUtf8(reader.name()) + u' ';
            else
                out += u'\'' + QString::fromUtf8(reader.text()) + QStringLiteral("' ");
        }
    } catch (const PlainXml::Unsupported&) {
        return QStringLiteral("gave up");
    }
    return out.trimmed();
}

TEST(PlainXml, ReadsPlainXml) {
    const struct {
        QByteArray xml;
        const char* tokens;
    } cases[] = {
        {"\xEF\xBB\xBF<?xml version='1.0' encoding=\"utf-8\" standalone=\"yes\"?>\r\n<a/>",
         "<a >a"},
        {R"(<x:a xmlns:x="urn:x" xmlns="urn:d"><b k="1" x:k2='&lt;&#65;&#x42;'>t&amp;u</b></x:a>)",
         "<a <b 't&u' >b >a"},
        {"<a>one\r\ntwo\rthree ]> \xC5\x81\xF0\x9F\x98\x80</a >", "<a 'one\ntwo\nthree ]> Ł😀' >a"},
        {"<a xml:space=\"preserve\">\t</a>", "<a '\t' >a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(walk(c.xml), QString::fromUtf8(c.tokens)) << c.xml.toStdString();

    PlainXml reader(QByteArrayView(R"(<a p="1" q='' xmlns:n="urn:n" n:r="2" r="3"/>)"));
    EXPECT_EQ(reader.attribute("p"), "1");
    EXPECT_TRUE(reader.attribute("q").isEmpty() && !reader.attribute("q").isNull());
    EXPECT_EQ(reader.attribute("r"), "2");  // by local name, the first
    EXPECT_EQ(reader.attribute("urn:n", "r"), "2");
    EXPECT_TRUE(reader.attribute("urn:x", "r").isNull());
    EXPECT_TRUE(reader.attribute("urn:n", "p").isNull());  // no prefix, no namespace
    EXPECT_TRUE(reader.attribute("n").isNull());           // a declaration is no attribute
    EXPECT_TRUE(reader.declares());
}

TEST(PlainXml, GivesUpOnAnythingElse) {
    const QByteArray cases[] = {
        // Entities of every kind: none is ever declared, expanded or fetched.
        R"(<!DOCTYPE a [<!ENTITY e "x">]><a>&e;</a>)",
        R"(<!DOCTYPE a [<!ENTITY e SYSTEM "file:///etc/passwd">]><a>&e;</a>)",
        R"(<!DOCTYPE a [<!ENTITY l "ha"><!ENTITY l2 "&l;&l;&l;">]><a>&l2;</a>)",
        "<a>&e;</a>",
        "<a>&#0;</a>",
        "<a>&#x110000;</a>",
        "<a>&#1;</a>",
        "<a>&amp</a>",
        "<a b=\"&nbsp;\"/>",
        // What only a full reader reads.
        "<a><!-- c --></a>",
        "<a><![CDATA[x]]></a>",
        "<a><?pi x?></a>",
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>",
        "<?xml version=\"1.1\"?><a/>",
        "<?xml encoding=\"UTF-8\"?><a/>",
        " <?xml version=\"1.0\"?><a/>",
        "<a b=\"x\ny\"/>",
        "<\xC5\x81/>",
        // Not well-formed.
        "",
        "text",
        "<a>",
        "<a><b></a></b>",
        "<a></b>",
        "<a b=1/>",
        "<a b=\"1\"c=\"2\"/>",
        "<a b=\"1\" b=\"2\"/>",
        "<a xmlns:x=\"urn:u\" xmlns:y=\"urn:u\" x:b=\"1\" y:b=\"2\"/>",  // one name twice
        "<a b=\"<\"/>",
        "<a b=\"1/>",
        "<a>]]></a>",
        "<a>\x01</a>",
        "<a>\x80</a>",
        "<a>\xC0\xAF</a>",          // overlong "/"
        "<a>\xED\xA0\x80</a>",      // a surrogate
        "<a>\xEF\xBF\xBE</a>",      // U+FFFE
        "<a>\xF4\x90\x80\x80</a>",  // past U+10FFFF
        "<a>\xE2\x82</a>",          // cut short
        "<a/><b/>",
        "<a/>text",
        "<a/>\n<!-- after -->",
        "<x:a/>",  // undeclared prefix
        "<a x:b=\"1\"/>",
        "<a xmlns:x=\"\"/>",  // a prefix cannot be undeclared
        "<a xmlns:xml=\"urn:x\"/>",
        "<a xmlns:x=\"urn:1\" xmlns:x=\"urn:2\"/>",
        "<xmlns:a/>",
        "<a:b:c xmlns:a=\"urn:a\"/>",
    };
    for (const QByteArray& xml : cases)
        EXPECT_EQ(walk(xml), u"gave up") << xml.toStdString();
}

}  // namespace
}  // namespace tellvane
