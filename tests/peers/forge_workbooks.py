#!/usr/bin/python3
"""Writes the workbooks no spreadsheet program makes: hostile ones and odd ones.

    forge_workbooks.py OUTDIR
    forge_workbooks.py --full-size OUTDIR

The second form writes the hostile shapes below at the sizes they were found at, for measuring
a reader's time and memory with tellvane-cli; they are not the tests' (some take a while to
write, and one inflates to 500 MB).

Real workbooks come from make_workbooks.py (LibreOffice). These are built with the standard
library's zipfile from a minimal package, each to show one fault or one way of writing that
other programs use:

  inline.xlsx      inline and rich inline strings, _xHHHH_ escapes, ISO date cells, the 1904
                   date system, rows and cells without their positions
  rows_50000.xlsx  the most recipient rows a list may hold; rows_50001.xlsx one more
  text_limit.xlsx  a few cells of a long shared string, over 20 MiB of text all together
  repeated.ods     one row with text stored as repeated 3 times, and one 60 000 times
  ratio_bomb.xlsx  a sheet that inflates a thousandfold
  size_bomb.xlsx   a sheet whose directory promises 4 GB
  short_size.xlsx  a sheet whose directory promises fewer bytes than it holds
  xxe.xlsx         a sheet with an external entity
  laughs.xlsx      shared strings with nested entity expansion (billion laughs)
  zipcrypto.xlsx   parts marked as encrypted with the zip's own password scheme
  bzip2.xlsx       parts compressed with a method workbooks never use
  broken_xml.xlsx  a sheet whose XML ends in the middle
  xlsb.xlsx        the binary Excel workbook (.xlsb) under another name
  encrypted.xlsx   what Excel saves with a password: a compound file holding the encrypted
                   package (its streams are empty here; only their names tell)
  text.odt         an OpenDocument text, not a spreadsheet
  plain.zip        a zip of one text file

and what a few kilobytes make of a reader that counts too late or too often:

  spaces_repeated.ods  a cell of "x" and 16 million spaces (<text:s>), repeated 16 384 columns
  blank_cells.ods      a row of 40 cells of 16 million spaces each
  long_format.xlsx     a number format of a megabyte, shared by 10 000 styles
  attributes.xlsx      a sheet entry with 65 attributes in the workbook part
  null_char.xlsx       a cell whose _x0000_ stands for a NUL (not "nul.xlsx": Windows
                       reads NUL with any extension as its null device)
  sheets_1000.xlsx     1000 sheets, the most a list's workbook may have; sheets_1001.xlsx and
                       sheets_1001.ods one more
"""

import hashlib
import os
import random
import struct
import sys
import zipfile

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"


def xlsx(path, sheet, strings=None, workbook_pr="", compression=zipfile.ZIP_DEFLATED,
         office_document="xl/workbook.xml", styles=None,
         sheet_target="worksheets/sheet1.xml",
         sheets='<sheet name="Lista" sheetId="1" r:id="rId1"/>'):
    relationships = '<Relationship Id="rId1" Type="%s/worksheet" Target="%s"/>' % (REL, sheet_target)
    if strings is not None:
        relationships += '<Relationship Id="rId2" Type="%s/sharedStrings" ' \
                         'Target="sharedStrings.xml"/>' % REL
    if styles is not None:
        relationships += '<Relationship Id="rId3" Type="%s/styles" Target="styles.xml"/>' % REL
    parts = {
        "[Content_Types].xml":
            '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats'
            '.org/package/2006/content-types"/>',
        "_rels/.rels":
            '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="%s"><Relationship '
            'Id="rId1" Type="%s/officeDocument" Target="%s"/></Relationships>'
            % (PKG, REL, office_document),
        "xl/workbook.xml":
            '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="%s" xmlns:r="%s">%s<sheets>'
            '%s</sheets></workbook>' % (MAIN, REL, workbook_pr, sheets),
        "xl/_rels/workbook.xml.rels":
            '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="%s">%s</Relationships>'
            % (PKG, relationships),
        "xl/worksheets/sheet1.xml": sheet,
    }
    if strings is not None:
        parts["xl/sharedStrings.xml"] = strings
    if styles is not None:
        parts["xl/styles.xml"] = styles
    with zipfile.ZipFile(path, "w", compression) as z:
        for name, text in parts.items():
            z.writestr(name, text.encode("utf-8") if isinstance(text, str) else text)


def worksheet(rows_xml):
    return '<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="%s"><sheetData>%s' \
           '</sheetData></worksheet>' % (MAIN, rows_xml)


def inline_row(number, values):
    cells = "".join('<c r="%s%d" t="inlineStr"><is><t>%s</t></is></c>' % (chr(65 + i), number, v)
                    for i, v in enumerate(values))
    return '<row r="%d">%s</row>' % (number, cells)


def many_rows(path, count):
    rows = [inline_row(1, ["email", "subject"])]
    rows += [inline_row(n, ["osoba%d@example.com" % n, "Temat"]) for n in range(2, count + 2)]
    xlsx(path, worksheet("".join(rows)))


def patch_sizes(path, member, size):
    """Writes `size` as the member's uncompressed size, in its local and central headers."""
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        name = member.encode()
        for signature, offset, name_at in ((b"PK\x03\x04", 22, 30), (b"PK\x01\x02", 24, 46)):
            at = data.find(signature)
            while at >= 0:
                if data[at + name_at:at + name_at + len(name)] == name:
                    struct.pack_into("<I", data, at + offset, size)
                at = data.find(signature, at + 4)
        f.seek(0)
        f.write(data)


def patch_flags(path, flag):
    """Sets `flag` in the general-purpose flags of every member."""
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        for signature, offset in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
            at = data.find(signature)
            while at >= 0:
                value = struct.unpack_from("<H", data, at + offset)[0]
                struct.pack_into("<H", data, at + offset, value | flag)
                at = data.find(signature, at + 4)
        f.seek(0)
        f.write(data)


def compound_file(path, streams):
    """A minimal compound file (version 3): one FAT sector, one directory sector, and the
    named streams, empty, as siblings under the root."""
    end, free, fat_sector = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD
    header = b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + bytes(16)
    header += struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) + bytes(6)
    header += struct.pack("<IIIIIIIII", 0, 1, 1, 0, 4096, end, 0, end, 0)
    header += struct.pack("<109I", 0, *([free] * 108))
    fat = struct.pack("<128I", fat_sector, end, *([free] * 126))

    def entry(name, kind, right=free, child=free):
        encoded = (name + "\0").encode("utf-16-le")
        return (encoded.ljust(64, b"\0") + struct.pack("<HBB", len(encoded), kind, 1) +
                struct.pack("<III", free, right, child) + bytes(16 + 4 + 16) +
                struct.pack("<IQ", end, 0))

    directory = entry("Root Entry", 5, child=1)
    for i, name in enumerate(streams):
        directory += entry(name, 2, right=i + 2 if i + 1 < len(streams) else free)
    directory = directory.ljust(512, b"\0")
    with open(path, "wb") as f:
        f.write(header + fat + directory)


def ods(path, table_xml, tables_after=""):
    content = (
        '<?xml version="1.0" encoding="UTF-8"?><office:document-content '
        'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
        'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
        'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body>'
        '<office:spreadsheet><table:table table:name="Lista">%s</table:table>%s'
        '</office:spreadsheet></office:body></office:document-content>'
        % (table_xml, tables_after))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.spreadsheet")
        z.writestr("content.xml", content)


def ods_row(values, repeat=1):
    cells = "".join('<table:table-cell office:value-type="string"><text:p>%s</text:p>'
                    '</table:table-cell>' % v for v in values)
    attribute = ' table:number-rows-repeated="%d"' % repeat if repeat > 1 else ""
    return "<table:table-row%s>%s</table:table-row>" % (attribute, cells)


def spaces(count, each=16384):
    return '<text:s text:c="%d"/>' % each * count


def ods_cell(text_xml, repeat=1):
    attribute = ' table:number-columns-repeated="%d"' % repeat if repeat > 1 else ""
    return '<table:table-cell%s><text:p>%s</text:p></table:table-cell>' % (attribute, text_xml)


def header_and(row_xml):
    return ods_row(["email", "subject"]) + "<table:table-row>%s</table:table-row>" % row_xml


def format_code(size):
    """A format code that deflate shrinks about 150-fold, as a hostile one would be written to
    stay under the archive's ratio check."""
    noise = random.Random(7)
    block = "".join(noise.choice("0#?,") for _ in range(4096))
    return (block * (size // len(block) + 1))[:size]


def styles_sharing(code, count):
    return ('<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="%s"><numFmts count="1">'
            '<numFmt numFmtId="164" formatCode="%s"/></numFmts><cellXfs count="%d">%s'
            '</cellXfs></styleSheet>'
            % (MAIN, code.replace("&", "&amp;").replace('"', "&quot;"), count,
               '<xf numFmtId="164"/>' * count))


def workbook_sheets(count):
    return "".join('<sheet name="Arkusz%d" sheetId="%d" r:id="rId1"/>' % (n, n)
                   for n in range(1, count + 1))


def ods_tables(count):
    return "".join('<table:table table:name="Arkusz%d"/>' % n for n in range(2, count + 1))


LIST = inline_row(1, ["email", "subject"]) + inline_row(2, ["a@example.com", "Temat"])


def hostile(at):
    """The small forms of the hostile shapes, for the tests."""
    ods(at("spaces_repeated.ods"), header_and(ods_cell("x" + spaces(1024), 16384)))
    ods(at("blank_cells.ods"),
        header_and(ods_cell("a@example.com") + ods_cell("Temat") + ods_cell(spaces(1024)) * 40))
    xlsx(at("long_format.xlsx"), worksheet(LIST),
         styles=styles_sharing(format_code(1024 * 1024), 10000))
    xlsx(at("attributes.xlsx"), worksheet(LIST),
         sheets='<sheet name="Lista" sheetId="1" r:id="rId1" %s/>'
                % " ".join('a%d=""' % n for n in range(62)))
    xlsx(at("null_char.xlsx"), worksheet(LIST + inline_row(3, ["b@example.com", "a_x0000_b"])))
    for count in (1000, 1001):
        xlsx(at("sheets_%d.xlsx" % count), worksheet(LIST), sheets=workbook_sheets(count))
    ods(at("sheets_1001.ods"), ods_row(["email", "subject"]), ods_tables(1001))


def full_size(out):
    """The hostile shapes at the sizes a review found them at."""
    os.makedirs(out, exist_ok=True)
    at = lambda name: os.path.join(out, name)
    # 594 bytes: 134 s of counting the same cell 16 384 times before the text limit spoke.
    ods(at("spaces_repeated.ods"), header_and(ods_cell("x" + spaces(1024), 16384)))
    # 12.6 KB and 35 KB: one cell of billions of spaces, 3 GB and 12 GB in memory.
    noise = random.Random(3)
    uneven = lambda count, every: "".join(  # a little noise keeps them under the ratio check
        '<text:s text:c="%d"/>' % (16383 if noise.randrange(every) == 0 else 16384)
        for _ in range(count))
    ods(at("endless_cell.ods"), header_and(ods_cell("x" + uneven(200000, 2000))))
    ods(at("endless_cell_large.ods"), header_and(ods_cell("x" + uneven(730000, 600))))
    # 7.7 KB: a 1 MB format code worked out for each of 10 000 styles.
    xlsx(at("long_format.xlsx"), worksheet(LIST),
         styles=styles_sharing(format_code(1024 * 1024), 10000))
    # A long format on 400 000 logical cells, worked out at every cell.
    columns = [chr(67 + i) for i in range(10)]
    booleans = "".join(
        '<row r="%d"><c r="A%d" t="inlineStr"><is><t>osoba%d@example.com</t></is></c>'
        '<c r="B%d" t="inlineStr"><is><t>Temat</t></is></c>%s</row>'
        % (n, n, n, n, "".join('<c r="%s%d" t="b"><v>1</v></c>' % (c, n) for c in columns))
        for n in range(2, 40002))
    xlsx(at("boolean_format.xlsx"),
         worksheet(inline_row(1, ["email", "subject"] + ["tak%d" % i for i in range(10)]) +
                   booleans),
         styles=styles_sharing('"TAK";"TAK";"NIE"' + format_code(1024 * 1024), 1))
    # 423 KB: one element of 200 000 attributes, each compared with all before it.
    attributes = " ".join('a%d=""' % n for n in range(200000))
    xlsx(at("many_attributes.xlsx"),
         worksheet(LIST + '<row r="3"><c r="A3" %s/></row>' % attributes))
    # 1.78 MB: a sheet of 500 MB that the quick reader leaves (a comment first) to
    # QXmlStreamReader.
    padding = " " * 1900
    rows = "".join('<row r="%d"/>%s' % (n, padding) for n in range(3, 3 + 260000))
    xlsx(at("large_sheet.xlsx"), '<?xml version="1.0" encoding="UTF-8"?><!-- Lista -->'
         '<worksheet xmlns="%s"><sheetData>%s</sheetData></worksheet>' % (MAIN, LIST + rows))
    # Over the 2 MB from which a sheet is read in pieces: what stands before the first row.
    many = "".join(inline_row(n, ["osoba%d@example.com" % n, "Temat"]) for n in range(2, 40002))
    xlsx(at("before_first_row.xlsx"),
         worksheet("&#1;" + inline_row(1, ["email", "subject"]) + many))
    xlsx(at("null_char.xlsx"), worksheet(LIST + inline_row(3, ["b@example.com", "a_x0000_b"])))
    # 5 MB: a million sheet names.
    xlsx(at("million_sheets.xlsx"), worksheet(LIST), sheets=workbook_sheets(1000000))
    for name in sorted(os.listdir(out)):
        print("%-24s %10d bytes" % (name, os.path.getsize(at(name))))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--full-size":
        full_size(sys.argv[2])
        return
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    at = lambda name: os.path.join(out, name)
    # Done already for this version of the script?
    stamp = at("forged.stamp")
    with open(os.path.abspath(__file__), "rb") as f:
        expected = hashlib.sha256(f.read()).hexdigest()
    if os.path.exists(stamp) and open(stamp).read() == expected:
        return

    # Written the way streaming writers do: inline strings, positions left out, ISO dates.
    xlsx(at("inline.xlsx"), worksheet(
        '<row><c t="inlineStr"><is><t>email</t></is></c><c t="inlineStr"><is><t>subject</t>'
        '</is></c><c t="inlineStr"><is><t>note</t></is></c><c t="inlineStr"><is><t>when</t>'
        '</is></c><c t="inlineStr"><is><t>day</t></is></c></row>'
        '<row><c t="inlineStr"><is><t>ala@example.com</t></is></c>'
        '<c t="inlineStr"><is><r><rPr><b/></rPr><t>Ważna</t></r><r><t xml:space="preserve">'
        ' sprawa</t></r><rPh><t>ふりがな</t></rPh></is></c>'
        '<c t="inlineStr"><is><t>a_x000D_b_x005F_x0041_</t></is></c>'
        '<c t="d"><v>2024-03-05T14:30:00</v></c><c s="1"><v>0</v></c></row>'),
        workbook_pr='<workbookPr date1904="1"/>',
        # Style 1 is the built-in short date; the target is written from the package's root.
        styles='<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="%s"><cellXfs>'
               '<xf numFmtId="0"/><xf numFmtId="14"/></cellXfs></styleSheet>' % MAIN,
        sheet_target="/xl/worksheets/sheet1.xml")

    many_rows(at("rows_50000.xlsx"), 50000)
    many_rows(at("rows_50001.xlsx"), 50001)

    # Text that does not compress, so the archive's own checks let it through.
    noise = random.Random(22)
    long_text = "".join(noise.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(1024 * 1024))
    xlsx(at("text_limit.xlsx"),
         worksheet('<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>' +
                   "".join('<row r="%d"><c r="A%d" t="s"><v>2</v></c><c r="B%d" t="s"><v>3</v>'
                           '</c></row>' % (n, n, n) for n in range(2, 23))),
         strings='<?xml version="1.0" encoding="UTF-8"?><sst xmlns="%s"><si><t>email</t></si>'
                 '<si><t>note</t></si><si><t>a@example.com</t></si><si><t>%s</t></si></sst>'
                 % (MAIN, long_text))

    ods(at("repeated.ods"), ods_row(["email", "subject"]) +
        ods_row(["trzy@example.com", "Trzy razy"], 3) + ods_row([], 2) +
        ods_row(["ostatni@example.com", "Po dwóch pustych"]))
    ods(at("repeated_many.ods"), ods_row(["email", "subject"]) +
        ods_row(["wiele@example.com", "Za dużo"], 60000))

    spaces = " " * (64 * 1024 * 1024)
    xlsx(at("ratio_bomb.xlsx"), worksheet(inline_row(1, ["email", "subject"]) + spaces))

    xlsx(at("size_bomb.xlsx"), worksheet(inline_row(1, ["email", "subject"])))
    patch_sizes(at("size_bomb.xlsx"), "xl/worksheets/sheet1.xml", 0xFFFFFFF0)

    xlsx(at("short_size.xlsx"), worksheet(inline_row(1, ["email", "subject"]) +
                                          inline_row(2, ["a@example.com", "Temat"])))
    patch_sizes(at("short_size.xlsx"), "xl/worksheets/sheet1.xml", 100)

    xlsx(at("xxe.xlsx"),
         '<?xml version="1.0" encoding="UTF-8"?><!DOCTYPE worksheet [<!ENTITY secret SYSTEM '
         '"file:///etc/passwd">]><worksheet xmlns="%s"><sheetData>%s<row r="2"><c r="A2" '
         't="inlineStr"><is><t>&secret;</t></is></c></row></sheetData></worksheet>'
         % (MAIN, inline_row(1, ["email", "subject"])))

    laughs = "".join('<!ENTITY lol%d "%s">' % (i, "&lol%d;" % (i - 1) * 10) for i in range(1, 10))
    xlsx(at("laughs.xlsx"),
         worksheet('<row r="1"><c r="A1" t="s"><v>0</v></c></row>'),
         strings='<?xml version="1.0"?><!DOCTYPE sst [<!ENTITY lol0 "lol">%s]><sst xmlns="%s">'
                 '<si><t>&lol9;</t></si></sst>' % (laughs, MAIN))

    xlsx(at("zipcrypto.xlsx"), worksheet(inline_row(1, ["email", "subject"])))
    patch_flags(at("zipcrypto.xlsx"), 0x1)

    xlsx(at("bzip2.xlsx"), worksheet(inline_row(1, ["email", "subject"])),
         compression=zipfile.ZIP_BZIP2)

    xlsx(at("broken_xml.xlsx"), worksheet(inline_row(1, ["email", "subject"]))[:-40])

    xlsx(at("xlsb.xlsx"), worksheet(""), office_document="xl/workbook.bin")

    compound_file(at("encrypted.xlsx"), ["EncryptionInfo", "EncryptedPackage"])

    with zipfile.ZipFile(at("text.odt"), "w") as z:
        z.writestr("mimetype", "application/vnd.oasis.opendocument.text")
        z.writestr("content.xml", "<office:document-content/>")
    with zipfile.ZipFile(at("plain.zip"), "w") as z:
        z.writestr("notatki.txt", "email,subject\n")
    hostile(at)
    with open(stamp, "w") as f:
        f.write(expected)


if __name__ == "__main__":
    main()
