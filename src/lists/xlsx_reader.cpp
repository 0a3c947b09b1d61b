/*
 * Finds one sheet inside an .xlsx package and turns it into the recipient list. The package's
 * relationships lead to the workbook part, which lists the sheets; the workbook's own
 * relationships then lead to the sheet, the styles and the shared strings. Styles, strings and the
 * date system meet in an XlsxCellContext, with which the sheet's cells are read into a SheetTable,
 * and the table's finish() makes the list. Shared strings may be parsed on another thread in the
 * meantime.
 */
#include "lists/xlsx_reader.h"

#include "core/errors.h"
#include "lists/cell_text.h"
#include "lists/sheet_table.h"
#include "lists/workbook_errors.h"
#include "lists/workbook_xml.h"
#include "lists/xlsx_sheet.h"

#include <QHash>

#include <future>
#include <vector>

namespace tellvane {

namespace {

struct Relationship {
    QString type;  // the last segment of the type, e.g. "worksheet"
    // Already resolved to a full part name, ready for the archive.
    QString target;
};

struct SheetEntry {
    QString name;
    // The id to look up among the workbook's relationships, not a part name.
    QString relationship;
};

struct Workbook {
    std::vector<SheetEntry> sheets;
    // Whether date serials count from 1904 instead of 1900; it applies to the whole workbook.
    bool date1904 = false;
};

// Far longer than the 255 characters Excel lets a format code have, and more styles than the
// 64,000 it keeps: past these a workbook only costs time and memory.
constexpr qsizetype MAX_FORMAT_CODE = 1024;
constexpr std::size_t MAX_CELL_STYLES = 65536;

[[noreturn]] void corrupt() {
    throw ValidationError(workbook_errors::corrupt());
}

// Keeps the final slash, so that callers can append a name directly: "xl/workbook.xml" gives
// "xl/", and a part at the root gives an empty string.
QString folder_of(const QString& part) {
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash + 1);
}

// A relationship's target as a part name: absolute targets start at the archive's root,
// relative ones at the folder of the part they belong to.
QString resolve(const QString& folder, const QString& target) {
    // With the folder "xl/", "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml",
    // "/xl/styles.xml" becomes "xl/styles.xml" and "../data/a.xml" becomes "data/a.xml".
    const QString joined = target.startsWith(u'/') ? target.mid(1) : folder + target;
    QStringList out;
    for (const QString& segment : joined.split(u'/', Qt::SkipEmptyParts)) {
        if (segment == u"..") {
            // A path that climbs above the archive's root names no part.
            if (out.isEmpty())
                corrupt();
            out.removeLast();
        } else if (segment != u".") {
            out.append(segment);
        }
    }
    return out.join(u'/');
}

// The relationships of `part`, by id; none when the part has no relationship file.
QHash<QString, Relationship> read_relationships(ZipArchive& archive, const QString& part) {
    const QString folder = folder_of(part);
    // "xl/workbook.xml" has its relationships in "xl/_rels/workbook.xml.rels"; an empty part gives
    // "_rels/.rels", those of the package itself.
    const QString name =
        folder + QStringLiteral("_rels/") + part.mid(folder.size()) + QStringLiteral(".rels");
    QHash<QString, Relationship> relationships;
    if (!archive.contains(name))
        return relationships;
    XmlPart xml(archive, name);
    while (xml.next_child()) {
        if (xml.name() == u"Relationship") {
            const QXmlStreamAttributes attributes = xml.xml().attributes();
            // Only the last segment of the type is kept below, because the transitional and strict
            // formats use different addresses ending in the same word.
            const QStringView type = attribute(attributes, u"Type");
            // An external target is an address outside the archive. It is left out before
            // resolve() sees it, since that could refuse the whole file over a link nobody reads
            // here.
            if (attribute(attributes, u"TargetMode") != u"External")
                relationships.insert(
                    attribute(attributes, u"Id").toString(),
                    {type.sliced(type.lastIndexOf(u'/') + 1).toString(),
                     resolve(folder, attribute(attributes, u"Target").toString())});
        }
        xml.skip();
    }
    xml.finish();
    return relationships;
}

// Meant for types that occur once per part: QHash has no fixed order, so among several of one type
// any could be returned. An empty string means none.
QString find_target(const QHash<QString, Relationship>& relationships, QStringView type) {
    for (const Relationship& r : relationships)
        if (r.type == type)
            return r.target;
    return {};
}

Workbook read_workbook(ZipArchive& archive, const QString& part) {
    XmlPart xml(archive, part);
    if (xml.name() != u"workbook")
        throw ValidationError(workbook_errors::not_a_sheet());
    Workbook workbook;
    while (xml.next_child()) {
        if (xml.name() == u"workbookPr") {
            const QXmlStreamAttributes attributes = xml.xml().attributes();
            const QStringView date1904 = attribute(attributes, u"date1904");
            workbook.date1904 = date1904 == u"1" || date1904 == u"true";
            xml.skip();
        } else if (xml.name() == u"sheets") {
            // This loop ends at the end tag of "sheets", so the branch needs no skip() of its own.
            // The sheets keep their order in the file, which decides the default one.
            while (xml.next_child()) {
                if (xml.name() == u"sheet") {
                    // Checked before adding, so exactly MAX_SHEETS sheets pass and the next one is
                    // refused.
                    if (workbook.sheets.size() == MAX_SHEETS)
                        throw ValidationError(workbook_errors::too_many_sheets(MAX_SHEETS));
                    const QXmlStreamAttributes attributes = xml.xml().attributes();
                    // r:id, in whichever namespace the transitional or strict format uses.
                    QString id;
                    for (const QXmlStreamAttribute& a : attributes)
                        if (a.name() == u"id" && !a.namespaceUri().isEmpty())
                            id = a.value().toString();
                    workbook.sheets.push_back({attribute(attributes, u"name").toString(), id});
                }
                xml.skip();
            }
        } else {
            xml.skip();
        }
    }
    xml.finish();
    // read_xlsx() takes the first sheet without looking when none is named, so the list must not
    // be empty.
    if (workbook.sheets.empty())
        corrupt();
    return workbook;
}

// For ids that the styles part does not define: 14 is a date, 22 a date with a time, 46 an elapsed
// time. An id not listed here reads as a plain number.
NumberShape builtin_shape(int id) {
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || (id >= 34 && id <= 36) ||
        (id >= 50 && id <= 58))
        return NumberShape::date;
    if (id == 22)
        return NumberShape::date_time;
    if ((id >= 18 && id <= 21) || id == 32 || id == 33 || id == 45 || id == 47)
        return NumberShape::time;
    if (id == 46)
        return NumberShape::elapsed_time;
    return NumberShape::number;
}

// Each format is worked out once, however many styles and cells share it.
std::vector<XlsxStyle> read_styles(ZipArchive& archive, const QString& part) {
    // The result is indexed by the style number a cell carries, so every "xf" must add exactly one
    // entry, in order. Without a styles part it is empty, and cells read as plain numbers.
    std::vector<XlsxStyle> styles;
    if (part.isEmpty() || !archive.contains(part))
        return styles;
    QHash<int, XlsxStyle> formats;
    // Ids are collected first and matched to formats after the part has been read, so the order of
    // the two sections does not matter.
    std::vector<int> format_ids;
    XmlPart xml(archive, part);
    while (xml.next_child()) {
        const bool number_formats = xml.name() == u"numFmts";
        // "cellStyleXfs" holds "xf" elements too, but cells do not index those; counting them
        // would shift every style.
        if (!number_formats && xml.name() != u"cellXfs") {
            xml.skip();
            continue;
        }
        while (xml.next_child()) {
            const QXmlStreamAttributes attributes = xml.xml().attributes();
            // A missing, malformed or out-of-range id counts as 0 and does not refuse the file.
            const int id =
                attribute_int(attribute(attributes, u"numFmtId"), 0, 0, 1 << 20).value_or(0);
            if (number_formats && xml.name() == u"numFmt") {
                const QStringView code = attribute(attributes, u"formatCode");
                // Checked before xlsx_style() goes through the code.
                if (code.size() > MAX_FORMAT_CODE)
                    corrupt();
                formats.insert(id, xlsx_style(code));
            } else if (!number_formats && xml.name() == u"xf") {
                if (format_ids.size() == MAX_CELL_STYLES)
                    corrupt();
                format_ids.push_back(id);
            }
            xml.skip();
        }
    }
    xml.finish();
    for (int id : format_ids) {
        const auto format = formats.constFind(id);
        // The file's own definition wins, even for an id that builtin_shape() knows.
        styles.push_back(format == formats.cend() ? XlsxStyle{builtin_shape(id), {}, {}} : *format);
    }
    return styles;
}

QString office_document(ZipArchive& archive) {
    // The empty part name asks for the package's relationships. If they name no main document, the
    // customary path is tried.
    const QString target =
        find_target(read_relationships(archive, QStringLiteral("")), u"officeDocument");
    return target.isEmpty() ? QStringLiteral("xl/workbook.xml") : target;
}

}  // namespace

CsvImport read_xlsx(ZipArchive& archive, const QString& sheet, const QString& fallback_subject) {
    const QString part = office_document(archive);
    // Has to come before the part is parsed: a binary workbook is no XML and would be called
    // corrupt instead of getting its own advice.
    if (part.endsWith(QStringLiteral(".bin"), Qt::CaseInsensitive))
        throw ValidationError(workbook_errors::xlsb());
    if (!archive.contains(part))
        throw ValidationError(workbook_errors::not_a_sheet());
    const Workbook workbook = read_workbook(archive, part);
    const QHash<QString, Relationship> relationships = read_relationships(archive, part);

    // Kept in step with workbook.sheets, so that one index serves both.
    QStringList names;
    for (const SheetEntry& entry : workbook.sheets)
        names << entry.name;
    qsizetype chosen = 0;
    if (!sheet.isEmpty()) {
        // The match is exact, case included; of two equal names the first is taken.
        chosen = names.indexOf(sheet);
        if (chosen < 0)
            throw ValidationError(workbook_errors::no_such_sheet(sheet, names));
    }

    SheetTable table(names[chosen]);
    const Relationship target =
        relationships.value(workbook.sheets[static_cast<std::size_t>(chosen)].relationship);
    // An unknown relationship id gives a default Relationship, whose target is empty, so it is
    // caught here too.
    if (target.target.isEmpty())
        corrupt();
    // A chart sheet has no cells; it reads as the empty sheet it looks like in a list.
    if (target.type == u"worksheet") {
        XlsxCellContext context;
        context.date1904 = workbook.date1904;
        context.styles = read_styles(archive, find_target(relationships, u"styles"));
        // The shared strings are parsed while the sheet is inflated: both take a while.
        const QString strings = find_target(relationships, u"sharedStrings");
        // Inflated here and moved into the task, which therefore never touches the archive while
        // this thread goes on reading from it. A fault in the strings is thrown when
        // read_xlsx_sheet() asks for them, not at this point.
        QByteArray strings_xml;
        if (!strings.isEmpty() && archive.contains(strings))
            strings_xml = archive.read(strings);
        // Left to whoever waits for them first when no thread can be had.
        context.strings =
            std::async(std::launch::async | std::launch::deferred, [xml = std::move(strings_xml)] {
                return xml.isEmpty() ? std::vector<QString>() : read_xlsx_shared_strings(xml);
            }).share();
        read_xlsx_sheet(archive.read(target.target), context, table);
    }
    // Throws when no row had a cell, which is how a chart sheet ends up refused as empty.
    CsvImport result = table.finish(fallback_subject);
    // The caller gets all the names along with the one read, also when the sheet was chosen by
    // default.
    result.sheets = names;
    result.sheet = names[chosen];
    return result;
}

}  // namespace tellvane
