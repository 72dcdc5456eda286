#!/usr/bin/env python3
"""The spreadsheets' formats read back by readers of their own: the workbooks
of --xlsx by openpyxl, the ';' and the wide CSV by Python's csv module, each
compared cell by cell with what --json says of the same records; then the
list's workbook converted to CSV by LibreOffice's headless Calc, a sheet at
a time, and the ';' CSVs opened with the import options that the README
gives, both held to the JSON too. Skipped (77) without openpyxl; without
LibreOffice the rest runs and the test is then skipped, or fails under CI
(CI=true).

    tests/spreadsheet_check.py PROGRAM

As the end-to-end tests do, it starts the program through the launcher that
STUDENTS_PROGRAM_PREFIX names (blank-separated words: Wine for the Windows
program) and knows the Windows program by STUDENTS_TARGET=windows.
"""
import csv
import io
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

try:
    import openpyxl
except ImportError:
    print("python3-openpyxl is not installed (.ci/prerequisites test): the workbooks were not read")
    sys.exit(77)

program = os.path.abspath(sys.argv[1])
launcher = os.environ.get("STUDENTS_PROGRAM_PREFIX", "").split()
windows = os.environ.get("STUDENTS_TARGET") == "windows"
work = tempfile.mkdtemp()
os.chdir(work)
environment = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8")


def run(*words, code=0):
    done = subprocess.run([*launcher, program, *words], capture_output=True, env=environment)
    assert done.returncode == code, (words, done.returncode, said(done))
    return done


def said(done):
    """The program's messages: UTF-8 in this locale on Linux, Windows-1251
    from the Windows program (its files and the workbook are UTF-8 on both)."""
    return done.stderr.decode("cp1251" if windows else "utf-8")


def text(s, cap):
    b = s.encode("cp1251")[:cap]
    return bytes([len(b)]) + b + bytes(cap - len(b))


# Random students, and the names a spreadsheet would take for a formula or
# a number: they must stay texts.
random.seed(35)
names = ["Иванов Иван", "Петрова; Анна", "=SUM(A1)", "+7 Ёлкин", "-Сидоров", "@Smith", 'Кавычки "в" имени']
exams = ["Матан", "Физика", "История", "=1+1", "Право", "Физика"]
with open("group.dat", "wb") as f:
    for i in range(120):
        course = random.randint(1, 5)
        rec = text(random.choice(names), 40) + bytes([course, random.randint(31, 35)])
        for s in range(10):
            for j in range(5):
                mark = random.choice([2, 3, 4, 5, 5, 0, 0])
                rec += text(random.choice(exams) if mark else "", 10) + bytes([mark])
        f.write(rec)

records = [json.loads(line) for line in run("list", "group.dat", "--json").stdout.decode().splitlines()]
assert len(records) == 120


def exams_of(record):
    """(session, name, mark) of each exam: a place with a name or a mark."""
    for s, session in enumerate(record["sessions"], 1):
        for exam in session:
            if exam["exam"] or exam["mark"]:
                yield s, exam["exam"], exam["mark"]


def average(record):
    marks = [m for _, _, m in exams_of(record)]
    if not marks:
        return None
    return (sum(marks) * 200 + len(marks)) // (2 * len(marks)) / 100


def debts(record):
    return sum(1 for _, _, m in exams_of(record) if m <= 2)


def wide_columns(records):
    """The wide table's exam columns: by session, then as first met, a name's
    second exam in one session as "(2)"."""
    order = []
    for record in records:
        for key in wide_keys(record):
            if key[0] not in order:
                order.append(key[0])
    order.sort(key=lambda k: k[0])
    return order


def wide_keys(record):
    """((session, name, occurrence), mark) for each exam."""
    for s, session in enumerate(record["sessions"], 1):
        met = []
        for exam in session:
            if exam["exam"] or exam["mark"]:
                occurrence = met.count(exam["exam"]) + 1
                met.append(exam["exam"])
                yield (s, exam["exam"], occurrence), exam["mark"]


def title(key):
    s, name, occurrence = key
    return f"{s}: {name}" + (f" ({occurrence})" if occurrence > 1 else "")


def wide_rows(records):
    # The columns as the file's order meets them, whatever the rows' order.
    columns = wide_columns(sorted(records, key=lambda r: r["n"]))
    rows = [["n", "name", "course", "group", *map(title, columns), "average", "debts"]]
    for r in records:
        marks = dict(wide_keys(r))
        rows.append([r["n"], r["name"], r["course"], r["group"], *[marks.get(c) for c in columns],
                     average(r), debts(r)])
    return rows


def mark_rows(records):
    rows = [["n", "name", "course", "group", "session", "exam_number", "exam", "mark"]]
    for r in records:
        start = [r["n"], r["name"], r["course"], r["group"]]
        if not r["sessions"]:
            rows.append(start + [None] * 4)
        for s, session in enumerate(r["sessions"], 1):
            for j, exam in enumerate(session, 1):
                rows.append(start + [s, j, exam["exam"] or None, exam["mark"]])  # an empty text is an empty cell
    return rows


def sheet_rows(sheet):
    return [[c.value for c in row] for row in sheet.iter_rows()]


def texts_are_strings(sheet):
    for row in sheet.iter_rows():
        for c in row:
            if isinstance(c.value, str):
                assert c.data_type == "s", (c.coordinate, c.value, c.data_type)


# ---- list --xlsx: «Студенты» and «Оценки» against the JSON ----
run("list", "group.dat", "--xlsx", "--output=list.xlsx")
book = openpyxl.load_workbook("list.xlsx")
assert book.sheetnames == ["Студенты", "Оценки"], book.sheetnames
students = book["Студенты"]
expected = [["n", "name", "course", "group", "average", "debts", "exams"]]
for r in records:
    expected.append([r["n"], r["name"], r["course"], r["group"], average(r), debts(r),
                     sum(1 for _ in exams_of(r))])
assert sheet_rows(students) == expected, "Студенты"
assert sheet_rows(book["Оценки"]) == mark_rows(records), "Оценки"
for sheet in book:
    texts_are_strings(sheet)
    assert sheet.freeze_panes == "A2", sheet.freeze_panes
    assert sheet.auto_filter.ref, "no filter"
    assert sheet["A1"].font.b, "header not bold"
assert students["E2"].number_format == "0.00"

# The same workbook on standard output, as the file.
piped = run("list", "group.dat", "--xlsx").stdout
assert piped[:2] == b"PK", "no workbook on standard output"
assert sheet_rows(openpyxl.load_workbook(io.BytesIO(piped))["Оценки"]) == mark_rows(records)

# ---- find --xlsx --wide --sort, and the wide CSV, against the JSON ----
# Wine passes the Windows program Latin arguments only.
sought = "S" if windows else "ов"
chosen = [json.loads(line) for line in
          run("find", sought, "group.dat", "--json", "--sort=-average,n").stdout.decode().splitlines()]
assert chosen
run("find", sought, "group.dat", "--xlsx", "--wide", "--sort=-average,n", "--output=find.xlsx")
assert sheet_rows(openpyxl.load_workbook("find.xlsx")["Студенты"]) == wide_rows(chosen)


def csv_cell(value, decimal):
    if value is None:
        return ""
    if isinstance(value, float):
        return f"{value:.2f}".replace(".", decimal)
    return str(value)


for separator, word, decimal in ((",", ",", "."), (";", ";", ","), ("\t", "tab", ".")):
    out = run("list", "group.dat", "--csv", "--wide", f"--sep={word}").stdout.decode()
    got = list(csv.reader(io.StringIO(out, newline=""), delimiter=separator, strict=True))
    want = [[csv_cell(v, decimal) for v in row] for row in wide_rows(records)]
    assert got == want, f"wide CSV with {word!r}"
    out = run("list", "group.dat", "--csv", f"--sep={word}").stdout.decode()
    got = list(csv.reader(io.StringIO(out, newline=""), delimiter=separator, strict=True))
    assert got == [[csv_cell(v, decimal) for v in row] for row in mark_rows(records)], f"CSV with {word!r}"
    # load reads the ',' and ';' lists back into the same records.
    if separator != "\t":
        with open("back.csv", "w", newline="") as f:
            f.write(out)
        run("load", "back.dat", "back.csv")
        back = [json.loads(line) for line in run("list", "back.dat", "--json").stdout.decode().splitlines()]
        assert back == records, f"load of {word!r}"

# The report's CSV with ';' has decimal commas where the JSON has points.
report = [json.loads(line) for line in run("report", "group.dat", "--json").stdout.decode().splitlines()]
rows = list(csv.reader(io.StringIO(run("report", "group.dat", "--csv", "--sep=;").stdout.decode(), newline=""),
                       delimiter=";", strict=True))
assert [r[3] for r in rows[1:]] == [(row["average"] or "").replace(".", ",") if isinstance(row["average"], str)
                                    else f"{row['average']:.2f}".replace(".", ",") for row in report], rows

# ---- report --xlsx: the table, the filters above it, the chart ----
run("report", "group.dat", "--by=group", "--course=2,3", "--debts", "--xlsx", "--output=report.xlsx")
filtered = [json.loads(line) for line in
            run("report", "group.dat", "--by=group", "--course=2,3", "--debts", "--json").stdout.decode().splitlines()]
sheet = openpyxl.load_workbook("report.xlsx")["Отчёт"]
values = sheet_rows(sheet)
assert "по группам; курсы 2, 3, с долгами" in values[0][0], values[0][0]
assert values[3][0] == "группа", values[3]
table = values[4:]
assert len(table) == len(filtered)
for row, want in zip(table, filtered):
    key = want["group"] if want["group"] is not None else "итого"
    figures = [want[k] for k in ("students", "with_marks", "average", "marks_5", "marks_4", "marks_3", "marks_2",
                                 "marks_other", "debts", "best")]
    figures[2] = None if figures[2] is None else float(figures[2])
    assert row[:11] == [key, *figures], (row, want)
with zipfile.ZipFile("report.xlsx") as z:
    charts = [n for n in z.namelist() if n.startswith("xl/charts/chart")]
    assert charts, "no chart"
    chart = z.read(charts[0]).decode()
    assert "<c:barChart>" in chart and 'val="stacked"' in chart, "not stacked bars"
    assert "Оценки по группам" in chart and "оценки 5" in chart, "chart's title or legend"


# ---- LibreOffice: the list's workbook to CSV, the README's CSV import ----
def soffice(*words):
    """One headless Calc run with a profile of its own (never the user's, and
    runs side by side do not share one), no display and nothing fetched."""
    profile = tempfile.mkdtemp(prefix="profile-", dir=work)
    quiet = {k: v for k, v in environment.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    done = subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--norestore",
                           *words], capture_output=True, env=quiet, timeout=240)
    assert done.returncode == 0, (words, done.returncode, done.stdout, done.stderr)


def converted_sheet(book, number):
    """Sheet `number` (1 for the first) of `book` as CSV rows, UTF-8, every
    text cell quoted and numbers as their format shows them, so that the
    reader's QUOTE_NONNUMERIC tells a number (a float) from a text."""
    out = tempfile.mkdtemp(prefix="csv-", dir=work)
    soffice("--convert-to", f"csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true,true,true,false,false,{number}",
            "--outdir", out, book)
    files = os.listdir(out)
    assert len(files) == 1, files
    with open(os.path.join(out, files[0]), encoding="utf-8", newline="") as f:
        return list(csv.reader(f, quoting=csv.QUOTE_NONNUMERIC, strict=True))


def as_converted(rows):
    """Rows as LibreOffice's CSV brings them back: numbers as floats, an
    empty cell as an empty text."""
    return [["" if v is None else float(v) if isinstance(v, (int, float)) else v for v in row] for row in rows]


def imported(path, options):
    """The cells of a text file that Calc opened with the import `options`,
    saved as a workbook and read by openpyxl: (value, openpyxl's type)."""
    out = tempfile.mkdtemp(prefix="xlsx-", dir=work)
    soffice(f"--infilter={options}", "--convert-to", "xlsx", "--outdir", out, path)
    sheet = openpyxl.load_workbook(os.path.join(out, os.path.splitext(os.path.basename(path))[0] + ".xlsx")).active
    return [[(c.value, c.data_type) for c in row] for row in sheet.iter_rows()]


def typed(rows):
    """Cells as a spreadsheet should hold them: a number a number, a text a
    text (a name like =SUM(A1) too), an empty cell empty."""
    return [[(v, "n") if isinstance(v, (int, float)) else (None, "n") if v in (None, "") else (v, "s") for v in row]
            for row in rows]


libreoffice = shutil.which("soffice")
if libreoffice:
    assert converted_sheet("list.xlsx", 1) == as_converted(expected), "Студенты through LibreOffice"
    assert converted_sheet("list.xlsx", 2) == as_converted(mark_rows(records)), "Оценки through LibreOffice"

    # The README's import options for a ';' CSV, taken from the README
    # itself, so that what it tells a reader is what was tried.
    readme = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "README.md")
    with open(readme, encoding="utf-8") as f:
        options = re.findall(r'--infilter="([^"]+)"', f.read())
    assert len(options) == 1, f"the README's CSV import options: {options}"
    with open("wide.csv", "wb") as f:
        f.write(run("list", "group.dat", "--csv", "--wide", "--sep=;", "--bom").stdout)
    assert imported("wide.csv", options[0]) == typed(wide_rows(records)), "the README's import of a wide ';' CSV"
    with open("report.csv", "wb") as f:
        f.write(run("report", "group.dat", "--csv", "--sep=;", "--bom").stdout)
    columns = list(report[0])
    table = [columns] + [[None if row[k] is None else float(row[k]) if k == "average" else row[k] for k in columns]
                         for row in report]
    assert imported("report.csv", options[0]) == typed(table), "the README's import of the report's ';' CSV"

# ---- refusals ----
assert "--wide" in said(run("list", "-", "--csv", "--wide", code=1))
assert "--sep" in said(run("list", "group.dat", "--json", "--sep=;", code=2))
if not libreoffice:
    print("LibreOffice's headless Calc (soffice) is not installed (.ci/prerequisites tools): the workbook was not"
          " converted to CSV nor the README's CSV import tried")
    sys.exit(1 if os.environ.get("CI") == "true" else 77)
print("spreadsheets: workbooks, ';' and wide CSV read back and compared with the JSON, and through LibreOffice")
