#pragma once

// A sheet is read by PlainXml where it can be and by QXmlStreamReader (XmlPart) where it cannot;
// the readings of a workbook's parts are written once, as templates over either reader. Both
// give names, values and text as views valid until the reader moves on: UTF-8 bytes from
// PlainXml, UTF-16 from XmlPart. These are the few places where the two differ.

#include "lists/plain_xml.h"
#include "lists/workbook_xml.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

namespace tellvane {

template <std::size_t N>
bool same_name(QStringView a, const char (&literal)[N]) {
    return a == QLatin1StringView(literal, N - 1);
}

inline QString to_qstring(QByteArrayView utf8) {
    return utf8.isNull() ? QString() : QString::fromUtf8(utf8);
}
inline QString to_qstring(const QByteArray& utf8) {
    return QString::fromUtf8(utf8);
}
inline QString to_qstring(QStringView text) {
    return text.toString();
}
inline QString to_qstring(QString text) {
    return text;
}

inline void append_utf8(std::string& out, QByteArrayView utf8) {
    out.append(utf8.data(), static_cast<std::size_t>(utf8.size()));
}
inline void append_utf8(std::string& out, QStringView text) {
    const QByteArray utf8 = text.toUtf8();
    out.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

// The current start element's attribute by local name, or by namespace and local name, given
// as literals; sized here, so that no lookup measures its name.
template <std::size_t N>
QByteArrayView attribute_of(const PlainXml& xml, const char (&local)[N]) {
    return xml.attribute(QByteArrayView(local, N - 1));
}
template <std::size_t N, std::size_t M>
QByteArrayView attribute_of(const PlainXml& xml, const char (&ns)[N], const char (&local)[M]) {
    return xml.attribute(QByteArrayView(ns, N - 1), QByteArrayView(local, M - 1));
}
template <std::size_t N>
QStringView attribute_of(XmlPart& xml, const char (&local)[N]) {
    return xml.attribute(QLatin1StringView(local, N - 1));
}
template <std::size_t N, std::size_t M>
QStringView attribute_of(XmlPart& xml, const char (&ns)[N], const char (&local)[M]) {
    return xml.attribute(QLatin1StringView(ns, N - 1), QLatin1StringView(local, M - 1));
}

// attribute_int, without making a string of the digits it nearly always is.
inline std::optional<int> whole_number(QByteArrayView text, int fallback, int minimum,
                                       int maximum) {
    if (text.isNull())
        return fallback;
    if (text.size() <= 9 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        int value = 0;
        for (char c : text)
            value = value * 10 + (c - '0');
        if (value < minimum || value > maximum)
            return std::nullopt;
        return value;
    }
    return attribute_int(QString::fromUtf8(text), fallback, minimum, maximum);
}
inline std::optional<int> whole_number(QStringView text, int fallback, int minimum, int maximum) {
    return attribute_int(text, fallback, minimum, maximum);
}

// PlainXml leaves to QXmlStreamReader the elements that declare namespaces where their
// attributes count, and attribute values that are there but empty (which QXmlStreamReader may
// read as absent).
inline void plain_attributes(const PlainXml& xml) {
    if (xml.declares())
        PlainXml::give_up();
}
inline void plain_attributes(const XmlPart&) {}

inline QByteArrayView counted(QByteArrayView value) {
    if (!value.isNull() && value.isEmpty())
        PlainXml::give_up();
    return value;
}
inline QStringView counted(QStringView value) {
    return value;
}

// The part ended inside an element.
[[noreturn]] inline void cut_short(const PlainXml&) {
    PlainXml::give_up();
}
[[noreturn]] inline void cut_short(const XmlPart& xml) {
    xml.fail();
}

}  // namespace tellvane
