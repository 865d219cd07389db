#!/usr/bin/env python3
"""Every built report of the demo company as a spreadsheet (--xlsx) and as CSV (--csv).

For each report: the spreadsheet read back with openpyxl has its headings frozen above the
rows, letter paper fit to the width, the CSV's lines row for row, outline levels that follow
the report's groups (hidden details folded one level in), and its totals as SUBTOTAL formulas,
the "Total General" among them wherever its details add up to it. LibreOffice, headless,
recalculates the book with every cached result taken out: each formula gives the value the
report recorded for its line, and the "Total General" the grand total of the text pages, to
the cent. The CSV parses with the csv module: its details add up, in the debit and credit
columns, to its "Total General" record, which is the printed grand total.

    check_report_lines.py KAPOR [WORK]

Exits 77 (skipped) when openpyxl is missing, or after every other check when LibreOffice is.
"""
import concurrent.futures
import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

SKIP = 77
YEAR, MONTH = "2026", "06"
VOUCHERS = ("000000", "999999")
VOUCHER = "00" + MONTH + "04"  # the reports of one voucher: a payroll run of June
NOW = "2026-07-01 08:00:00"

DIRECT = {  # reports the suite's menus call by themselves, with the globals they read
    "Provisiones/Parafiscales por Centro de Costo Sumario": "TNLG:INFPPMCN",
    "Provisiones/Parafiscales por Centro de Costo Detallado": "TNLG:INFPPMCNDET",
    "Tercero sumario por comprobante": "KAPO:RPTMCNTERSUCLA",
    "Tercero sumario por ubicacion": "TNLG:RPTMCNTSUUBIC",
}

failures = []


def fail(report, what):
    failures.append(f"{report}: {what}")


def cents(v):
    return int(round(float(v) * 100))


def built_types(kapor):
    out = subprocess.run([kapor, "list"], check=True, capture_output=True, text=True).stdout
    types = []
    for line in out.splitlines():
        parts = line.split(None, 4)
        if len(parts) == 5 and parts[2] == "report" and parts[3] == "built":
            types += parts[4].split(" / ")
    return types


def run_report(kapor, db, kind, base):
    outs = ["--text", base + ".txt", "--xlsx", base + ".xlsx", "--csv", base + ".csv",
            "--now", NOW]
    if kind in DIRECT:
        sets = {"GLO:ANO_A": YEAR, "GLO:MES_M": MONTH, "GLO:CMP_D": VOUCHERS[0],
                "GLO:CMP_H": VOUCHERS[1], "GLO:COMPROBANTE": VOUCHER, "GLO:TIPO_NOM": "01",
                "GLO:CLASE_NOM": "02", "GLO:ANO": YEAR, "GLO:MES": MONTH, "GLO:PRD": "02",
                "GLO:DSCPRV": "Provisiones"}
        cmd = [kapor, "run", DIRECT[kind], "--db", db]
        for k, v in sets.items():
            cmd += ["--set", f"{k}={v}"]
    else:
        cmd = [kapor, "report", kind, "--db", db, "--year", YEAR, "--month", MONTH,
               "--vouchers", "-".join(VOUCHERS)]
    r = subprocess.run(cmd + outs, capture_output=True, text=True)
    if r.returncode != 0:
        fail(kind, f"exit {r.returncode}: {r.stderr.strip()}")
        return False
    return True


NUMBER = re.compile(r"-?\d[\d,]*(?:\.\d+)?")


def printed_grand_total(text_file):
    """The numbers of the last "Total General" line of the text pages, zeros left out, each
    with the decimals it printed with."""
    last = None
    with open(text_file, encoding="utf-8") as f:
        for line in f:
            if "Total General" in line:
                last = line
    if last is None:
        return None
    tail = last.split("Total General", 1)[1]
    numbers = []
    for n in NUMBER.findall(tail):
        v = float(n.replace(",", ""))
        if v != 0:
            numbers.append((v, len(n.split(".")[1]) if "." in n else 0))
    return numbers


def same_as_printed(values, printed):
    """Values (nonzero, in column order) equal the printed ones at the printed decimals."""
    if len(values) != len(printed):
        return False
    return all(round(v, d) == round(p, d) for v, (p, d) in zip(values, printed))


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.reader(f))


def details_sum(records, i):
    return sum(cents(r[i]) for r in records if r[0] == "Detalle" and r[i])


def check_csv(kind, rows, printed):
    header, records = rows[0], rows[1:]
    if header[:2] != ["Linea", "Nivel"]:
        fail(kind, f"CSV header begins {header[:2]}")
        return
    if any(len(r) != len(header) for r in records):
        fail(kind, "a CSV record has not one field per column")
        return
    totals = [r for r in records if r[0] == "Total General"]
    if len(totals) != 1:
        fail(kind, f"{len(totals)} \"Total General\" records in the CSV")
        return
    total = totals[0]
    numeric = [i for i in range(2, len(header))
               if any(re.fullmatch(r"-?\d+\.\d\d", r[i] or "") for r in records)]
    # Debits and credits are what the details are made of; another amount (a base that counts
    # once per employee) may total something else.
    for i in numeric:
        details = details_sum(records, i)
        if total[i] and cents(total[i]) != details and header[i] in ("Debitos", "Creditos"):
            fail(kind, f"CSV column {header[i]}: details add up to {details / 100:.2f}, "
                       f"\"Total General\" says {total[i]}")
    if printed is not None:
        got = [float(total[i]) for i in numeric if total[i] and cents(total[i]) != 0]
        if not same_as_printed(got, printed):
            fail(kind, f"CSV \"Total General\" {got}, printed {printed}")


def check_book(kind, path, rows):
    """Structure of the spreadsheet as written; returns {(sheet, cell): formula} of its totals."""
    import openpyxl
    wb = openpyxl.load_workbook(path)
    header, records = rows[0], rows[1:]
    groups = max([int(r[1]) - 1 for r in records if r[0] == "Detalle"] +
                 [int(r[1]) for r in records if r[0] in ("Encabezado", "Total")] + [0])
    formulas = {}
    at = 0
    for ws in wb.worksheets:
        if ws.freeze_panes != "A5":
            fail(kind, f"{ws.title}: frozen at {ws.freeze_panes}, not under the headings")
        if ws.page_setup.paperSize not in (1, "1") or ws.page_setup.fitToHeight not in (0, "0") \
                or not ws.sheet_properties.pageSetUpPr.fitToPage:
            fail(kind, f"{ws.title}: not fit to the width of letter paper")
        headings = [c.value for c in ws[4]][:len(header) - 2]
        if headings != header[2:]:
            fail(kind, f"{ws.title}: headings {headings}, CSV {header[2:]}")
        for row in ws.iter_rows(min_row=5):
            if at >= len(records):
                fail(kind, f"{ws.title}: more rows than CSV records")
                return formulas
            rec = records[at]
            at += 1
            r = row[0].row
            dim = ws.row_dimensions[r]
            level = dim.outlineLevel or 0
            kindOf = rec[0]
            if kindOf == "Detalle":
                want = max(groups, 1) if dim.hidden else groups
            elif kindOf == "Total General":
                want = 0
            else:
                want = int(rec[1]) - 1
            if level != min(want, 7):
                fail(kind, f"{ws.title} row {r} ({kindOf}): outline level {level}, want {want}")
                return formulas
            if dim.hidden and kindOf != "Detalle":
                fail(kind, f"{ws.title} row {r}: a {kindOf} row is hidden")
            for c in row:
                v = c.value
                if isinstance(v, str) and v.startswith("="):
                    if not v.startswith("=SUBTOTAL(9,"):
                        fail(kind, f"{ws.title}!{c.coordinate}: formula {v}")
                    formulas[(ws.title, c.coordinate)] = (kindOf, rec[c.column + 1])
                elif kindOf == "Total General" and c.column > 0 and rec[c.column + 1] \
                        and re.fullmatch(r"-?\d+\.\d\d", rec[c.column + 1]) \
                        and cents(rec[c.column + 1]) == details_sum(records, c.column + 1):
                    fail(kind, f"{ws.title}!{c.coordinate}: the general total is no formula")
                elif isinstance(v, str) and rec[c.column + 1] not in (v, "'" + v):
                    fail(kind, f"{ws.title}!{c.coordinate}: {v!r}, CSV {rec[c.column + 1]!r}")
    if at != len(records):
        fail(kind, f"{at} rows in the book, {len(records)} CSV records")
    if not any(k == "Total General" for k, _ in formulas.values()):
        fail(kind, "no formula in the \"Total General\" row")
    if groups and not any(r[0] in ("Total", "Encabezado") for r in records):
        fail(kind, "no group lines")
    return formulas


def strip_results(src, dst):
    """The book with the cached result of every formula taken out: only a recalculation
    gives them back. The folds' collapsed marks go too: LibreOffice takes minutes to load
    thousands of them, and they change no value."""
    with zipfile.ZipFile(src) as zin, zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            data = zin.read(item.filename)
            if item.filename.startswith("xl/worksheets/sheet"):
                data = re.sub(rb"(</f>)<v>[^<]*</v>", rb"\1", data)
                data = re.sub(rb' collapsed="1"', b"", data)
            zout.writestr(item, data)


def libreoffice_profile(work):
    """A profile of its own that recalculates every book it loads."""
    profile = os.path.join(work, "lo-profile")
    user = os.path.join(profile, "user")
    os.makedirs(user, exist_ok=True)
    with open(os.path.join(user, "registrymodifications.xcu"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<oor:items xmlns:oor="http://openoffice.org/2001/registry" '
                'xmlns:xs="http://www.w3.org/2001/XMLSchema" '
                'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">\n'
                '<item oor:path="/org.openoffice.Office.Calc/Formula/Load">'
                '<prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>\n'
                '</oor:items>\n')
    return "file://" + profile


def recalculate(soffice, work, books):
    out = os.path.join(work, "recalculated")
    os.makedirs(out, exist_ok=True)
    subprocess.run([soffice, "-env:UserInstallation=" + libreoffice_profile(work), "--headless",
                    "--norestore", "--convert-to", "xlsx", "--outdir", out] + books,
                   check=True, capture_output=True, timeout=600)
    return out


def check_recalculated(kind, path, formulas, printed):
    import openpyxl
    wb = openpyxl.load_workbook(path, data_only=True, read_only=True)
    cells = {}
    for ws in wb.worksheets:
        for row in ws.iter_rows():
            for c in row:
                if getattr(c, "coordinate", None) and (ws.title, c.coordinate) in formulas:
                    cells[(ws.title, c.coordinate)] = c.value
    total = []
    for (sheet, cell), (kindOf, want) in sorted(formulas.items()):
        got = cells.get((sheet, cell))
        if got is None or cents(got) != cents(want or 0):
            fail(kind, f"LibreOffice gives {sheet}!{cell} ({kindOf}) = {got}, the report {want}")
        elif kindOf == "Total General" and cents(got) != 0:
            total.append(float(got))
    # The general total's amounts that are formulas, against what the pages printed there.
    if printed is not None and not all(
            any(round(v, d) == round(p, d) for p, d in printed) for v in total):
        fail(kind, f"LibreOffice's \"Total General\" {total}, printed {printed}")


def first_pass(kapor, db, kind, base):
    """Runs one report and checks its CSV and its book as written."""
    if run_report(kapor, db, kind, base):
        rows = read_csv(base + ".csv")
        printed = printed_grand_total(base + ".txt")
        if printed is None:
            fail(kind, "the text pages have no \"Total General\"")
        check_csv(kind, rows, printed)
        formulas = check_book(kind, base + ".xlsx", rows)
        strip_results(base + ".xlsx", base + "-bare.xlsx")
        print(f"{kind}: {len(rows) - 1} lines, {len(formulas)} totals as formulas", flush=True)
        return failures, (kind, base, formulas, printed)
    return failures, None


def second_pass(kind, path, formulas, printed):
    check_recalculated(kind, path, formulas, printed)
    return failures


def main():
    kapor = os.path.abspath(sys.argv[1])
    try:
        import openpyxl  # noqa: F401
    except ImportError:
        print("check_report_lines: skipped, python3-openpyxl is missing")
        return SKIP
    if len(sys.argv) > 2:
        os.makedirs(sys.argv[2], exist_ok=True)
        return check_all(kapor, sys.argv[2])
    with tempfile.TemporaryDirectory(prefix="kapor-lines-") as work:
        return check_all(kapor, work)


def check_all(kapor, work):
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    db = os.path.join(work, "demo.db")
    if not os.path.exists(db):
        subprocess.run([kapor, "db", "init", "--db", db], check=True, capture_output=True)
        subprocess.run([kapor, "db", "seed", "--demo", "--db", db], check=True,
                       capture_output=True)
    found = []
    done = []
    with concurrent.futures.ProcessPoolExecutor() as pool:
        jobs = [pool.submit(first_pass, kapor, db, kind,
                            os.path.join(work, re.sub(r"[^A-Za-z0-9]+", "_", kind)))
                for kind in built_types(kapor)]
        for j in jobs:
            f, result = j.result()
            found += f
            if result:
                done.append(result)
        lo_skipped = soffice is None
        if not lo_skipped and done:
            out = recalculate(soffice, work, [b + "-bare.xlsx" for _, b, _, _ in done])
            jobs = [pool.submit(second_pass, kind,
                                os.path.join(out, os.path.basename(base) + "-bare.xlsx"),
                                formulas, printed)
                    for kind, base, formulas, printed in done]
            for j in jobs:
                found += j.result()
    for f in found:
        print("FAIL", f)
    if found:
        return 1
    if lo_skipped:
        print("check_report_lines: LibreOffice is missing, its recalculation skipped")
        return SKIP
    print(f"check_report_lines: {len(done)} reports passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
