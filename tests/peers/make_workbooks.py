#!/usr/bin/python3
"""Makes the test workbooks with LibreOffice Calc, the way a user's spreadsheet would.

    make_workbooks.py OUTDIR

One headless soffice is started with a private profile and driven over UNO:

- features.xlsx / features.ods: one workbook typed cell by cell, with the things real lists
  hold (numbers, dates and date-times in several display formats, booleans, formulas,
  rich text, a merged area, a hidden row and a hidden column) on three sheets;
- list.xlsx / list.ods: list.csv (beside this script) opened as CSV and saved again, the
  way a user converts an exported list;
- old.xls: the same workbook in the Excel 97–2003 format;
- encrypted.ods: the same workbook saved with a password;
- many_rows.ods: 50 001 identical recipient rows; Calc's markup for them compresses about
  200 to 1, which the archive checks must let through.

Nothing is written by hand: every byte of a workbook comes from Calc. The outputs are
kept, with the hash of this script and list.csv, in OUTDIR/stamp; a second run with the
same inputs does nothing.
"""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.lang import Locale

HERE = os.path.dirname(os.path.abspath(__file__))
LIST_CSV = os.path.join(HERE, "list.csv")
OUTPUTS = ["features.xlsx", "features.ods", "old.xls", "encrypted.ods",
           "list.xlsx", "list.ods", "many_rows.ods"]
XLSX = "Calc MS Excel 2007 XML"
ODS = "calc8"
POLISH = Locale("pl", "PL", "")


def props(**values):
    out = []
    for name, value in values.items():
        p = PropertyValue()
        p.Name = name
        p.Value = value
        out.append(p)
    return tuple(out)


def url(path):
    return uno.systemPathToFileUrl(os.path.abspath(path))


class Calc:
    """One soffice process on a pipe of its own, with a throw-away profile."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="tellvane-soffice-")
        self.pipe = "tellvane_%d" % os.getpid()
        self.process = subprocess.Popen(
            ["soffice", "--headless", "--invisible", "--nologo", "--norestore",
             "--nodefault", "--nolockcheck",
             "-env:UserInstallation=" + url(self.profile),
             "--accept=pipe,name=%s;urp;StarOffice.ComponentContext" % self.pipe],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext(
            "com.sun.star.bridge.UnoUrlResolver", local)
        deadline = time.monotonic() + 60
        while True:
            try:
                context = resolver.resolve(
                    "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % self.pipe)
                break
            except Exception:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    self.close()
                    sys.exit("soffice did not start (is libreoffice-calc-nogui installed?)")
                time.sleep(0.1)
        self.desktop = context.ServiceManager.createInstanceWithContext(
            "com.sun.star.frame.Desktop", context)

    def new(self):
        return self.desktop.loadComponentFromURL(
            "private:factory/scalc", "_blank", 0, props(Hidden=True))

    def open_csv(self, path):
        # Comma, double quote, UTF-8 (76), from line 1, numbers and dates recognised as en-US
        # (1033) reads them: a decimal point, ISO dates and date-times.
        return self.desktop.loadComponentFromURL(
            url(path), "_blank", 0,
            props(Hidden=True, FilterName="Text - txt - csv (StarCalc)",
                  FilterOptions="44,34,76,1,,1033,false,false,true"))

    def close(self):
        try:
            self.desktop.terminate()
        except Exception:
            pass
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
        shutil.rmtree(self.profile, ignore_errors=True)


def save(document, path, filter_name):
    document.storeToURL(url(path), props(FilterName=filter_name, Overwrite=True))


def number_format(document, code):
    formats = document.NumberFormats
    key = formats.queryKey(code, POLISH, False)
    return key if key != -1 else formats.addNew(code, POLISH)


def boolean_format(document):
    from com.sun.star.util.NumberFormat import LOGICAL
    return document.NumberFormats.getStandardFormat(LOGICAL, POLISH)


def date_serial(year, month, day, hours=0, minutes=0, seconds=0):
    # Calc's default null date is 1899-12-30.
    import datetime
    delta = datetime.datetime(year, month, day, hours, minutes, seconds) - \
        datetime.datetime(1899, 12, 30)
    return delta.days + delta.seconds / 86400


def rich_text(cell, parts):
    """Types `parts` [(text, bold)] into one cell, each part with its own weight."""
    from com.sun.star.awt.FontWeight import BOLD, NORMAL
    text = cell.getText()
    cursor = text.createTextCursor()
    for part, bold in parts:
        cursor.CharWeight = BOLD if bold else NORMAL
        text.insertString(cursor, part, False)


def features(calc, out):
    doc = calc.new()
    sheets = doc.Sheets
    sheets.getByIndex(0).Name = "Odbiorcy"
    sheets.insertNewByName("Druga", 1)
    sheets.insertNewByName("Pusta", 2)

    s = sheets.getByName("Odbiorcy")
    header = ["email", "name", "subject", "amount", "price", "phone", "joined",
              "meeting", "at", "active", "total", "note", "company"]
    for col, name in enumerate(header):
        s.getCellByPosition(col, 0).setString(name)

    def cell(name):
        return s.getCellRangeByName(name)

    iso_date = number_format(doc, "YYYY-MM-DD")
    polish_date = number_format(doc, "DD.MM.YYYY")
    long_date = number_format(doc, "D MMMM YYYY")
    iso_datetime = number_format(doc, "YYYY-MM-DD HH:MM:SS")
    short_datetime = number_format(doc, "DD.MM.YYYY HH:MM")
    time_format = number_format(doc, "HH:MM")
    money = number_format(doc, "0.00\" zł\"")
    logical = boolean_format(doc)

    # Row 2: the plain values.
    cell("A2").setString("anna@example.com")
    cell("B2").setString("anna nowak")
    cell("C2").setString("Oferta")
    cell("D2").setValue(1200.0)
    cell("E2").setValue(99.5)
    cell("E2").NumberFormat = money
    cell("F2").setValue(48600100200.0)
    cell("G2").setValue(date_serial(2024, 3, 5))
    cell("G2").NumberFormat = iso_date
    cell("H2").setValue(date_serial(2024, 3, 5, 14, 30, 0))
    cell("H2").NumberFormat = iso_datetime
    cell("I2").setValue(date_serial(1899, 12, 30, 9, 15, 0))
    cell("I2").NumberFormat = time_format
    cell("J2").setValue(1.0)
    cell("J2").NumberFormat = logical
    cell("K2").setFormula("=D2*2")
    rich_text(cell("L2"), [("Pilne", True), (" i ważne", False)])
    cell("M2").setString("Ukryta Sp. z o.o.")

    # Rows 3 and 4 share one subject through a merged area.
    cell("A3").setString("jan@example.com")
    cell("B3").setString("JAN KOWALSKI")
    cell("C3").setString("Wspólny temat")
    cell("D3").setValue(-3.0)
    cell("E3").setValue(0.125)
    cell("G3").setValue(date_serial(2024, 12, 31))
    cell("G3").NumberFormat = polish_date
    cell("H3").setValue(date_serial(2024, 12, 31, 8, 5, 45))
    cell("H3").NumberFormat = short_datetime
    cell("J3").setValue(0.0)
    cell("J3").NumberFormat = logical
    cell("K3").setFormula("=0.1+0.2")
    cell("L3").setString("linia 1\nlinia 2")

    cell("A4").setString("ola@example.com")
    cell("B4").setString("Ola")
    cell("D4").setValue(1e-7)
    cell("G4").setValue(date_serial(2025, 1, 2))
    cell("G4").NumberFormat = long_date
    cell("K4").setFormula("=CONCATENATE(\"a\";\"b\")")
    s.getCellRangeByName("C3:C4").merge(True)

    # Row 5 is hidden; it is a recipient like any other.
    cell("A5").setString("ukryty@example.com")
    cell("C5").setString("Temat")
    cell("K5").setFormula("=1/0")
    s.Rows.getByIndex(4).IsVisible = False
    s.Columns.getByIndex(12).IsVisible = False

    # "Druga": two blank rows above the header, a blank row between recipients.
    d = sheets.getByName("Druga")
    d.getCellRangeByName("B3").setString("email")
    d.getCellRangeByName("C3").setString("subject")
    d.getCellRangeByName("B4").setString("druga@example.com")
    d.getCellRangeByName("C4").setString("Z drugiego arkusza")
    d.getCellRangeByName("B6").setString("trzecia@example.com")
    d.getCellRangeByName("C6").setString("Też")
    d.getCellRangeByName("D6").setString("bez nagłówka")

    save(doc, os.path.join(out, "features.xlsx"), XLSX)
    save(doc, os.path.join(out, "features.ods"), ODS)
    save(doc, os.path.join(out, "old.xls"), "MS Excel 97")
    # Saved with a password, as the user's "Save with password" does. (Calc's .xlsx export
    # takes no password over this interface; forge_workbooks.py builds that one.)
    doc.storeToURL(url(os.path.join(out, "encrypted.ods")),
                   props(FilterName=ODS, Overwrite=True, Password="tajne"))
    doc.close(True)


def converted_list(calc, out):
    doc = calc.open_csv(LIST_CSV)
    save(doc, os.path.join(out, "list.xlsx"), XLSX)
    save(doc, os.path.join(out, "list.ods"), ODS)
    doc.close(True)


def many_rows(calc, out):
    doc = calc.new()
    s = doc.Sheets.getByIndex(0)
    s.getCellRangeByName("A1:B1").setDataArray((("email", "subject"),))
    rows = 50001
    s.getCellRangeByName("A2:B%d" % (rows + 1)).setDataArray(
        (("ten@example.com", "Ten sam"),) * rows)
    save(doc, os.path.join(out, "many_rows.ods"), ODS)
    doc.close(True)


def inputs_hash():
    digest = hashlib.sha256()
    for path in (os.path.abspath(__file__), LIST_CSV):
        with open(path, "rb") as f:
            digest.update(f.read())
    return digest.hexdigest()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    stamp = os.path.join(out, "stamp")
    expected = inputs_hash()
    if os.path.exists(stamp) and open(stamp).read() == expected and \
            all(os.path.exists(os.path.join(out, name)) for name in OUTPUTS):
        return
    if os.path.exists(stamp):
        os.remove(stamp)
    started = time.monotonic()
    calc = Calc()
    try:
        features(calc, out)
        converted_list(calc, out)
        many_rows(calc, out)
    finally:
        calc.close()
    with open(stamp, "w") as f:
        f.write(expected)
    print("workbooks made by LibreOffice in %.1f s" % (time.monotonic() - started))


if __name__ == "__main__":
    main()
