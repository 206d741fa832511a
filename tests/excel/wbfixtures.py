"""Workbooks for the workbook tests, made the way other programs make them, and an
independent check of the workbooks Kavrel writes. Run with Debian's /usr/bin/python3
(it has python3-openpyxl).

    wbfixtures.py make KIND OUT      writes one fixture
    wbfixtures.py edit PATH          the "user": changes the handed-over workbook, saves it
    wbfixtures.py check PATH         checks the layout of a template workbook (exit 1 + why)
"""
import datetime
import io
import sys
import zipfile

CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>
</Types>"""
ROOT_RELS = """<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>"""
NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'


def raw_package(out, sheets, shared=None, styles=None, date1904=False, extra=None, states=None):
    """sheets: list of (name, sheetData xml). Written with the raw zip module so that every
    detail (inline strings, cached formula values, missing references) is ours."""
    wb = ['<?xml version="1.0" encoding="UTF-8"?><workbook %s>' % NS]
    if date1904:
        wb.append('<workbookPr date1904="1"/>')
    wb.append('<sheets>')
    rels = ['<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">']
    for i, (name, _) in enumerate(sheets, 1):
        state = (states or {}).get(name)
        wb.append('<sheet name="%s" sheetId="%d"%s r:id="rId%d"/>'
                  % (name, i, ' state="%s"' % state if state else '', i))
        rels.append('<Relationship Id="rId%d" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet%d.xml"/>' % (i, i))
    wb.append('</sheets></workbook>')
    n = len(sheets)
    if shared is not None:
        rels.append('<Relationship Id="rId%d" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>' % (n + 1))
    if styles is not None:
        rels.append('<Relationship Id="rId%d" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="/xl/styles.xml"/>' % (n + 2))
    rels.append('</Relationships>')
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('[Content_Types].xml', CONTENT_TYPES)
        z.writestr('_rels/.rels', ROOT_RELS)
        z.writestr('xl/workbook.xml', ''.join(wb))
        z.writestr('xl/_rels/workbook.xml.rels', ''.join(rels))
        for i, (_, data) in enumerate(sheets, 1):
            if callable(data):
                with z.open('xl/worksheets/sheet%d.xml' % i, 'w', force_zip64=True) as f:
                    data(f)
            else:
                z.writestr('xl/worksheets/sheet%d.xml' % i,
                           '<?xml version="1.0" encoding="UTF-8"?><worksheet %s><sheetData>%s</sheetData></worksheet>' % (NS, data))
        if shared is not None:
            z.writestr('xl/sharedStrings.xml', '<?xml version="1.0" encoding="UTF-8"?><sst %s>%s</sst>' % (NS, shared))
        if styles is not None:
            z.writestr('xl/styles.xml', '<?xml version="1.0" encoding="UTF-8"?><styleSheet %s>%s</styleSheet>' % (NS, styles))
        for name, text in (extra or {}).items():
            z.writestr(name, text)


STYLES = (
    '<numFmts count="2"><numFmt numFmtId="164" formatCode="[$-41A]d\\.\\ mmmm\\ yyyy\\."/>'
    '<numFmt numFmtId="165" formatCode="#,##0.00\\ &quot;kn&quot;"/></numFmts>'
    '<fonts count="2"><font><sz val="11"/></font><font><b/><color indexed="22"/></font></fonts>'
    '<cellXfs count="5"><xf numFmtId="0" fontId="0"/><xf numFmtId="14" fontId="0"/>'
    '<xf numFmtId="164" fontId="0"/><xf numFmtId="165" fontId="0"/><xf numFmtId="0" fontId="1"/></cellXfs>')


def c_inline(ref, text):
    return '<c r="%s" t="inlineStr"><is><t xml:space="preserve">%s</t></is></c>' % (ref, text)


def make_raw(out):
    # Inline strings, rich shared strings, cached formula results, dates by built-in and
    # custom formats, an amount with a custom format, cells and rows without references.
    shared = ('<si><t>[Racun]</t></si><si><r><t>Gra</t></r><r><rPr><b/></rPr><t>đa _x0026_ co</t></r>'
              '<rPh><t>IGNORED</t></rPh></si><si><t>K2</t></si>')
    rows = [
        '<row r="1">' + '<c r="A1" t="s" s="4"><v>0</v></c>' + '</row>',
        '<row r="3">' + ''.join(c_inline(r, v) for r, v in [
            ('A3', 'K2'), ('B3', 'K3'), ('C3', 'K4'), ('D3', 'R2'), ('E3', 'R3'), ('F3', 'R4'),
            ('G3', 'R5'), ('H3', 'R6'), ('I3', 'R7'), ('J3', 'R9')]) + '</row>',
        # No references at all: cells follow each other from column A.
        '<row>' + '<c><v>1</v></c>' + '<c t="inlineStr"><is><t>48271639504</t></is></c>'
        + '<c t="s"><v>1</v></c>' + '<c t="str"><f>"R-"&amp;1</f><v>R-1</v></c>'
        + '<c s="1"><v>45236</v></c>' + '<c s="2"><v>45266</v></c>'
        + '<c><f>F4-E4+106</f><v>136</v></c>' + '<c s="3"><v>3840</v></c>'
        + '<c><f>H4*0.25</f><v>960</v></c>' + '<c t="n"><v>0</v></c>' + '</row>',
        '<row r="5"><c r="A5"><v>2</v></c><c r="B5" t="inlineStr"><is><t>12345678903</t></is></c>'
        '<c r="C5" t="inlineStr"><is><r><t>Drugi </t></r><r><t>kupac</t></r></is></c>'
        '<c r="D5" t="inlineStr"><is><t>R-2</t></is></c><c r="E5" t="d"><v>2024-01-15T00:00:00</v></c>'
        '<c r="F5" s="1"><v>45336</v></c><c r="G5"><v>66</v></c><c r="H5" s="3"><v>1234.5</v></c>'
        '<c r="I5"><f>H5/4</f></c><c r="J5" t="b"><v>1</v></c></row>',
    ]
    raw_package(out, [('Racuni', ''.join(rows))], shared=shared, styles=STYLES)


def make_date1904(out):
    # 1462 days earlier in the 1904 system: the same calendar date.
    raw_package(out, [('S', '<row r="1"><c r="A1" s="1"><v>43774</v></c></row>')],
                styles=STYLES, date1904=True)


def make_openpyxl(out):
    import openpyxl
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = 'Podaci'
    rows = [
        ['[Metapodaci]'], ['Autor', 'Ana Anić'], [],
        ['[Zaglavlje]'], ['NaDan', datetime.datetime(2024, 3, 31)],
        ['NisuNaplaceniDo', datetime.datetime(2024, 4, 20)], [],
        ['[Razdoblje]'], ['DatumOd', datetime.datetime(2024, 1, 1)],
        ['DatumDo', datetime.datetime(2024, 3, 31)], [], ['[PorezniObveznik]'],
        ['OIB', '52039174864'], ['Naziv', 'Tvrtka "Navodnici" d.o.o.'],
        ['Email', 'a@b.hr'], [], ['[Adresa]'], ['Mjesto', 'Osijek'], ['Ulica', 'Glavna'],
        ['Broj', 24], [], ['[IzvjesceSastavio]'], ['Ime', 'Ana'], ['Prezime', 'Anić'],
        ['Telefon', '+38531200300'], ['Fax', None], ['Email', 'ana@b.hr'], [],
        ['[Tijelo]'], ['UkupanIznosRacunaObrasca', 0], ['UkupanIznosPdvObrasca', 0],
        ['UkupanIznosRacunaSPdvObrasca', 0], ['UkupniPlaceniIznosRacunaObrasca', 0],
        ['NeplaceniIznosRacunaObrasca', 0], ['OPZUkupanIznosRacunaSPdv', 6000.5],
        ['OPZUkupanIznosPdv', 1200.1],
    ]
    for r in rows:
        ws.append(r)
    for row in ws.iter_rows():
        for cell in row:
            if isinstance(cell.value, datetime.datetime):
                cell.number_format = 'DD.MM.YYYY'
            elif isinstance(cell.value, float):
                cell.number_format = '#,##0.00'
    rs = wb.create_sheet('Racuni')
    rs.append(['[Racun]'])
    rs.append(['OznakaPoreznogBroja', 'PorezniBroj', 'Naziv', 'BrojIzdanogRacuna',
               'DatumIzdanogRacuna', 'ValutaPlacanjaRacuna', 'BrojDanaKasnjenja',
               'IznosRacuna', 'IznosPdv', 'PlaceniIznosRacuna'])
    rs.append(['K2', 'K3', 'K4', 'R2', 'R3', 'R4', 'R5', 'R6', 'R7', 'R9'])
    data = [
        [1, '48271639504', 'Kupac Jedan\nDruga linija', '2023-1187', datetime.date(2023, 11, 6),
         datetime.date(2023, 12, 6), 136, 3840.0, 960.0, 0.0],
        [1, '48271639504', 'Kupac Jedan\nDruga linija', '2023-1302', datetime.date(2023, 12, 4),
         datetime.date(2024, 1, 3), 108, 1275.6, 318.9, None],
        [2, '12345678903', 'Kupac "Dva"', '7/2024', datetime.date(2024, 1, 15),
         datetime.date(2024, 2, 14), 66, 1234567.891, 0.1 + 0.2, 500],
    ]
    for r in data:
        rs.append(r)
    for row in rs.iter_rows(min_row=4):
        for cell in row:
            if isinstance(cell.value, (datetime.date, datetime.datetime)):
                cell.number_format = 'D.M.YYYY'
            elif isinstance(cell.value, float):
                cell.number_format = '#,##0.00'
    # A formatted, empty area far below the block.
    for r in range(200, 260):
        rs.cell(row=r, column=1).number_format = '0.00'
    wb.save(out)


def sample_to_edit(out):
    # The openpyxl sample written to out and opened again, for a maker to change and save.
    import openpyxl
    make_openpyxl(out)
    return openpyxl.load_workbook(out)


def make_typed_values(out):
    # Text cells as other programs and hand typing leave them: an amount with a decimal
    # point, ISO dates, a word for an amount, a day that does not exist, a point that may
    # group or be decimal, an amount that is right as it stands, and a date with slashes
    # (day or month first: not read).
    wb = sample_to_edit(out)
    rs = wb['Racuni']
    rs['H4'] = '3840.50'
    rs['E4'] = '2023-11-06'
    rs['I5'] = 'tisuću'
    rs['F5'] = '31.2.2024'
    rs['H6'] = '1.234'
    rs['I6'] = '1.234,56'
    rs['E6'] = '15/01/2024'
    wb['Podaci']['B5'] = '2024-03-31'
    wb.save(out)


def make_customer_once(out):
    # A ledger that names the customer on its first line only: the second line of the first
    # customer left empty there, a third customer's kind, tax number and name in cells merged
    # over its two lines (the lower cells of a merge are empty).
    wb = sample_to_edit(out)
    rs = wb['Racuni']
    for col in 'ABC':
        rs[col + '5'] = None
    lines = [[1, '61390284753', 'Kupac Tri', '8/2024', datetime.date(2024, 1, 20),
              datetime.date(2024, 2, 20), 60, 100.0, 25.0, 0.0],
             [None, None, None, '9/2024', datetime.date(2024, 1, 21),
              datetime.date(2024, 2, 21), 59, 200.0, 50.0, 0.0]]
    for i, line in enumerate(lines):
        for c, v in enumerate(line):
            rs.cell(row=7 + i, column=1 + c, value=v)
    for col in 'ABC':
        rs.merge_cells('%s7:%s8' % (col, col))
    wb.save(out)


def make_two_blocks(out):
    # A ledger split over two sheets, the second a copy of the first with its own marker.
    wb = sample_to_edit(out)
    second = wb.copy_worksheet(wb['Racuni'])
    second.title = 'Racuni (2)'
    wb.save(out)


def make_hidden_rows(out):
    # A ledger filtered down to what the user wants to see: two invoice lines hidden, and an
    # empty hidden row below the block.
    wb = sample_to_edit(out)
    rs = wb['Racuni']
    rs.auto_filter.ref = 'A3:J6'
    for r in (5, 6, 30):
        rs.row_dimensions[r].hidden = True
    wb.save(out)


def make_repeated_names(out):
    # A field's name twice: an amount column copied beside the block under the same name, and
    # a second NaDan line in the Zaglavlje block.
    wb = sample_to_edit(out)
    rs = wb['Racuni']
    rs['K3'] = 'R6'
    for r in range(4, 7):
        rs.cell(row=r, column=11, value=1.0)
    ws = wb['Podaci']
    ws.insert_rows(7)
    ws['A7'] = 'NaDan'
    ws['B7'] = datetime.datetime(2024, 3, 30)
    wb.save(out)


def make_values_right(out):
    # A note and an amount typed right of the block's last named column, on its rows, and a
    # cell right of it below the block (not on its rows: not the block's).
    wb = sample_to_edit(out)
    rs = wb['Racuni']
    rs['L4'] = 'napomena'
    rs['N6'] = 5.0
    rs['L20'] = 'ispod'
    wb.save(out)


def make_hidden_sheets(out):
    # Sheets out of sight: a hidden one with values, a very hidden empty one and a hidden one
    # without values (not worth a word).
    wb = sample_to_edit(out)
    a = wb.create_sheet('Arhiva')
    a['B3'] = 'stari račun'
    a.sheet_state = 'hidden'
    wb.create_sheet('Makro').sheet_state = 'veryHidden'
    wb.create_sheet('Prazan').sheet_state = 'hidden'
    wb.save(out)


def make_xlsx_formula_results(out):
    # Formula results as spreadsheet programs save them: a text, an empty text, a boolean, an
    # error, a number, and formulas without a result (no <v> at all, or an empty number).
    cells = ('<row r="1"><c r="A1" t="str"><f>"R-"&amp;1</f><v>R-1</v></c>'
             '<c r="B1" t="str"><f>""</f><v></v></c>'
             '<c r="C1" t="b"><f>1&gt;0</f><v>1</v></c>'
             '<c r="D1" t="e"><f>1/0</f><v>#DIV/0!</v></c>'
             '<c r="E1"><f>40+60</f><v>100</v></c>'
             '<c r="F1"><f>H1*2</f></c>'
             '<c r="G1" t="n"><f>H1*3</f><v></v></c></row>')
    raw_package(out, [('Racuni', cells), ('Skriven', ''), ('Tajni', '')],
                states={'Skriven': 'hidden', 'Tajni': 'veryHidden'})


def make_duplicate_entry(out):
    # The same sheet part twice in the zip: one program reads the first, another the last.
    import warnings
    raw_package(out, [('Racuni', '<row r="1"><c r="A1"><v>1</v></c></row>')])
    with warnings.catch_warnings():
        warnings.simplefilter('ignore')
        with zipfile.ZipFile(out, 'a') as z:
            z.writestr('xl/worksheets/sheet1.xml',
                       '<?xml version="1.0" encoding="UTF-8"?><worksheet %s><sheetData>'
                       '<row r="1"><c r="A1"><v>2</v></c></row></sheetData></worksheet>' % NS)


def make_formula_without_value(out):
    # openpyxl, like some other programs, saves a formula without its result.
    wb = sample_to_edit(out)
    wb['Racuni']['I4'] = '=H4*0.25'
    wb.save(out)


def make_reordered(out):
    # The same workbook with "Racuni" moved to the front and "Podaci" renamed.
    wb = sample_to_edit(out)
    wb.move_sheet('Racuni', offset=-1)
    wb['Podaci'].title = 'Opci podaci'
    wb.save(out)


def make_gaps(out):
    # Invoices whose first cell (and others) were left empty in the middle of the block,
    # and two empty rows (one with a blank typed in it) before the last invoice.
    wb = sample_to_edit(out)
    rs = wb['Racuni']
    rs['A5'] = None
    rs['B5'] = None
    rs.insert_rows(6, amount=2)
    rs['C7'] = ' '
    wb.save(out)


def make_columns(out):
    # The Racun block as users change it: a column inserted between R6 and R7, with notes
    # but without a name, R9's name mistyped, a copy of the VAT named by its caption in small
    # letters; on Podaci an Email line mistyped.
    wb = sample_to_edit(out)
    rs = wb['Racuni']
    rs.insert_cols(9)
    rs['K3'] = 'R99'
    rs['L3'] = 'iznospdv'
    for r in range(4, 7):
        rs.cell(row=r, column=9, value='napomena')
        rs.cell(row=r, column=12, value=1.0)
    wb['Podaci']['A15'] = 'Emial'
    wb.save(out)


def make_million_rows(out):
    def sheet(f):
        f.write(('<?xml version="1.0" encoding="UTF-8"?><worksheet %s><sheetData>' % NS).encode())
        head = ('<row r="1"><c r="A1" t="inlineStr"><is><t>[Racun]</t></is></c></row>'
                '<row r="2">' + c_inline('A2', 'x') + '</row>'
                '<row r="3">' + c_inline('A3', 'K2') + c_inline('B3', 'R6') + '</row>'
                '<row r="4"><c r="A4"><v>1</v></c><c r="B4"><v>10.5</v></c></row>'
                '<row r="5"><c r="A5"><v>2</v></c><c r="B5"><v>20</v></c></row>')
        f.write(head.encode())
        chunk = []
        for r in range(6, 1000006):
            chunk.append('<row r="%d" s="1" customFormat="1"><c r="A%d" s="1"/><c r="B%d" s="1"/></row>' % (r, r, r))
            if len(chunk) == 10000:
                f.write(''.join(chunk).encode())
                chunk = []
        f.write(''.join(chunk).encode())
        f.write(b'</sheetData></worksheet>')
    raw_package(out, [('Racuni', sheet)], styles=STYLES)


def make_encrypted(out):
    # What an Office program writes for a workbook with a password: a compound file whose
    # directory names the streams EncryptionInfo and EncryptedPackage.
    header = bytes.fromhex('D0CF11E0A1B11AE1') + b'\0' * 504
    directory = ('EncryptionInfo'.encode('utf-16-le') + b'\0' * 100
                 + 'EncryptedPackage'.encode('utf-16-le') + b'\0' * 100)
    with open(out, 'wb') as f:
        f.write(header + directory + b'\0' * 2048)


def make_cfb_garbage(out):
    # A compound file header over nothing: an .xls that is damaged.
    with open(out, 'wb') as f:
        f.write(bytes.fromhex('D0CF11E0A1B11AE1') + b'\x17' * 3000)


def make_bad_xml(out):
    raw_package(out, [('Racuni', '<row r="1"><c r="A1" t="inlineStr"><is><t>[Racun]</t></is></c></row><row r="2"><c r="A2"')])


def make_doctype(out):
    bomb = ('<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;">]>'
            '<worksheet %s><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>&lol2;</t></is></c></row></sheetData></worksheet>' % NS)
    raw_package(out, [('Racuni', lambda f: f.write(bomb.encode()))])


def make_many_attributes(out):
    # One cell with 100,000 attributes: libxml2 alone would compare them pairwise for minutes.
    attrs = ' '.join('a%d="1"' % i for i in range(100000))
    raw_package(out, [('Racuni', '<row r="1"><c r="A1" %s t="inlineStr"><is><t>x</t></is></c></row>' % attrs)])


def make_bad_shared_index(out):
    raw_package(out, [('Racuni', '<row r="1"><c r="A1" t="s"><v>7</v></c></row>')],
                shared='<si><t>only one</t></si>')


def make_bad_ref(out):
    raw_package(out, [('Racuni', '<row r="1"><c r="A1048577"><v>1</v></c></row>')])


def make_big_part(out):
    cells = ''.join('<row r="%d"><c r="A%d"><v>%d</v></c></row>' % (r, r, r) for r in range(1, 60001))
    raw_package(out, [('Racuni', cells)])


def make_long_text(out):
    import openpyxl
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = 'Racuni'
    ws['A1'] = '[Racun]'
    ws['A2'] = 'caption'
    ws.append(['K2', 'K3', 'K4', 'R2', 'R6'])
    ws.append([1, '11111111111', 'Č' * 32000, 'R-1', 100.0])
    wb.save(out)


def make_no_markers(out):
    import openpyxl
    wb = openpyxl.Workbook()
    wb.active.title = 'Podaci'
    wb.active['A1'] = 'Nešto posve drugo'
    wb.create_sheet('Racuni')['B2'] = 42
    wb.save(out)


def make_racun_names_only(out):
    import openpyxl
    wb = openpyxl.Workbook()
    wb.active.title = 'Podaci'
    wb.active['A1'] = '[Metapodaci]'
    wb.active['A2'] = 'Autor'
    wb.active['B2'] = 'Netko'
    rs = wb.create_sheet('Racuni')
    rs.append(['[Racun]'])
    rs.append(['OznakaPoreznogBroja', 'PorezniBroj'])
    rs.append(['K2', 'K3'])
    wb.save(out)


def edit(path):
    """The user: changes the first invoice's amount and the author, adds an invoice."""
    import openpyxl
    wb = openpyxl.load_workbook(path)
    rs = wb['Racuni']
    assert rs['A1'].value == '[Racun]', rs['A1'].value
    names = [c.value for c in rs[3]]
    col = {n: i + 1 for i, n in enumerate(names) if n}
    rs.cell(row=4, column=col['R6'], value=4000.0)
    last = rs.max_row
    new = last + 1
    for n in names:
        if n:
            rs.cell(row=new, column=col[n], value=rs.cell(row=last, column=col[n]).value)
    rs.cell(row=new, column=col['R2'], value='NOVI-1')
    rs.cell(row=new, column=col['R6'], value=100.0)
    rs.cell(row=new, column=col['R7'], value=25.0)
    rs.cell(row=new, column=col['R9'], value=0.0)
    ps = wb['Podaci']
    ps['B2'] = 'Ivana Ivić'
    wb.save(path)


def is_red(cell):
    c = cell.font.color
    if c is None:
        return False
    if c.type == 'indexed':
        return c.indexed == 22
    return c.type == 'rgb' and str(c.rgb).upper().endswith('FF8080')


def check(path):
    import openpyxl
    wb = openpyxl.load_workbook(path)
    problems = []

    def expect(cond, why):
        if not cond:
            problems.append(why)

    expect(wb.sheetnames[:3] == ['Podaci', 'Racuni', 'Kupci'], 'sheet names %s' % wb.sheetnames)
    ps, rs, ks = wb['Podaci'], wb['Racuni'], wb['Kupci']
    for ref, title in [('A1', 'Metapodaci'), ('A4', 'Zaglavlje'), ('A8', 'Razdoblje'),
                       ('A12', 'PorezniObveznik'), ('A19', 'Adresa'), ('A24', 'IzvjesceSastavio'),
                       ('A31', 'Tijelo')]:
        expect(ps[ref].value == '[%s]' % title, '%s holds %r' % (ref, ps[ref].value))
        expect(ps[ref].font.b, '%s is not bold' % ref)
    expect(ps['A2'].value == 'Autor' and is_red(ps['A2']), 'A2 Autor red: %r' % ps['A2'].value)
    expect(ps['B2'].value == 'Marija Babić', 'author %r' % ps['B2'].value)
    expect(ps['A3'].value is None, 'Metapodaci shows only Autor')
    expect(ps['A5'].value == 'NaDan' and is_red(ps['A5']), 'NaDan red')
    expect(isinstance(ps['B5'].value, datetime.datetime) and ps['B5'].value.date() == datetime.date(2024, 3, 31),
           'NaDan is a date: %r' % ps['B5'].value)
    expect(ps['A13'].value == 'OIB' and ps['B13'].value == '52039174864' and ps['B13'].data_type == 's',
           'OIB as text without apostrophe: %r' % ps['B13'].value)
    tijelo = {ps.cell(row=r, column=1).value: ps.cell(row=r, column=1) for r in range(32, 39)}
    expect(set(tijelo) >= {'UkupanIznosRacunaObrasca', 'OPZUkupanIznosPdv'}, 'Tijelo names %s' % list(tijelo))
    expect(not is_red(tijelo['UkupanIznosRacunaObrasca']) and is_red(tijelo['OPZUkupanIznosPdv']),
           'Tijelo user fields red, computed ones not')
    expect(rs['A1'].value == '[Racun]' and rs['A1'].font.b, 'Racun title')
    captions = [c.value for c in rs[2]]
    names = [c.value for c in rs[3]]
    expect(names == ['K2', 'K3', 'K4', 'R2', 'R3', 'R4', 'R5', 'R6', 'R7', 'R9'], 'Racun names %s' % names)
    expect(captions[0] == 'OznakaPoreznogBroja' and captions[7] == 'IznosRacuna', 'captions %s' % captions)
    expect(all(is_red(c) for c in rs[2]), 'every Racun caption is a user field and red')
    expect(not any(is_red(c) for c in rs[3]), 'names are not red')
    first = {n: rs.cell(row=4, column=i + 1).value for i, n in enumerate(names)}
    expect(first['R2'] == '2023-1187', 'invoice number as text %r' % first['R2'])
    expect(isinstance(first['R3'], datetime.datetime) and first['R3'].date() == datetime.date(2023, 11, 6),
           'R3 is a date %r' % first['R3'])
    expect(first['R6'] == 3840 and isinstance(first['R6'], (int, float)), 'R6 is a number %r' % first['R6'])
    expect(first['K4'] == 'Građevinski obrt Đurđević', 'K4 %r' % first['K4'])
    expect(ks['A1'].value == '[Kupac]' and ks['A1'].font.b, 'Kupac title')
    expect(not is_red(ks['A2']), 'Kupac has no user fields')
    if problems:
        print('\n'.join(problems))
        sys.exit(1)
    print('ok')


def biff_record(rtype, data=b''):
    import struct
    return struct.pack('<HH', rtype, len(data)) + data


class F:
    """A formula cell of make_xls with its saved result: a number (date=True: in the date
    format), a str (in a STRING record after the formula; between: records written between
    them, split: characters in the STRING record, the rest in a CONTINUE record), a bool,
    Err(code), or raw: the 8 bytes of the result as given, with no STRING record after it."""

    def __init__(self, result=None, date=False, between=b'', split=None, raw=None, string=True):
        self.result, self.date, self.between, self.split, self.raw = result, date, between, split, raw
        self.string = string


class Err:
    def __init__(self, code):
        self.code = code


def biff_formula(r, c, f):
    import struct
    xf = 16 if f.date else 15
    after = b''
    if f.raw is not None:
        value = f.raw
    elif isinstance(f.result, bool):
        value = bytes([1, 0, int(f.result), 0, 0, 0, 0xFF, 0xFF])
    elif isinstance(f.result, Err):
        value = bytes([2, 0, f.result.code, 0, 0, 0, 0xFF, 0xFF])
    elif isinstance(f.result, str):
        value = bytes([0, 0, 0, 0, 0, 0, 0xFF, 0xFF])
        text = f.result.encode('utf-16-le')
        split = len(f.result) if f.split is None else f.split
        after = f.between
        if f.string:
            after += biff_record(0x0207, struct.pack('<HB', len(f.result), 1) + text[:2 * split])
            if split < len(f.result):
                after += biff_record(0x003C, b'\x01' + text[2 * split:])
    else:
        value = struct.pack('<d', float(f.result))
    # The formula's tokens: one whole number (never evaluated by a reader of results).
    rgce = b'\x1e\x01\x00'
    return biff_record(0x0006, struct.pack('<HHH', r, c, xf) + value
                       + struct.pack('<HIH', 0, 0, len(rgce)) + rgce) + after


def shared_formula_record(r, c):
    import struct
    rgce = b'\x1e\x01\x00'
    return biff_record(0x04BC, struct.pack('<HHBBBBH', r, r, c, c, 0, 1, len(rgce)) + rgce)


def make_xls(out, sheets):
    """A minimal Excel 97-2003 workbook: a compound file with one Workbook stream in BIFF8.
    sheets: list of (name, {(row, col): value}[, visibility, hidden rows]); str values go to
    the shared string table, datetime.date values get the built-in date format 14, numbers
    are NUMBER records, F values FORMULA records with their results."""
    import struct
    sheets = [tuple(s) + (0, ())[len(s) - 2:] for s in sheets]
    strings = []
    for _, cells, _, _ in sheets:
        for v in cells.values():
            if isinstance(v, str) and v not in strings:
                strings.append(v)
    xf_general = struct.pack('<HHHBBBBIIH', 0, 0, 0x0001, 0x20, 0, 0, 0, 0, 0, 0x20C0)
    xf_date = struct.pack('<HHHBBBBIIH', 0, 14, 0x0001, 0x20, 0, 0, 0, 0, 0, 0x20C0)
    font = struct.pack('<HHHHHBBBB', 200, 0, 0x7FFF, 400, 0, 0, 0, 0, 0) + bytes([5, 1]) + 'Arial'.encode('utf-16-le')
    sst = struct.pack('<II', len(strings), len(strings))
    for t in strings:
        sst += struct.pack('<HB', len(t), 1) + t.encode('utf-16-le')

    def globals_part(offsets):
        g = biff_record(0x0809, struct.pack('<HHHHII', 0x0600, 0x0005, 0x0DBB, 0x07CC, 0, 6))
        g += biff_record(0x0042, struct.pack('<H', 1200))
        g += biff_record(0x0022, struct.pack('<H', 0))
        for _ in range(5):
            g += biff_record(0x0031, font)
        for _ in range(15):
            g += biff_record(0x00E0, xf_general)
        g += biff_record(0x00E0, xf_general) + biff_record(0x00E0, xf_date)
        for (name, _, state, _), off in zip(sheets, offsets):
            g += biff_record(0x0085, struct.pack('<IBBBB', off, state, 0, len(name), 1) + name.encode('utf-16-le'))
        g += biff_record(0x00FC, sst)
        g += biff_record(0x000A)
        return g

    def sheet_part(cells, hidden):
        rows = max([r for r, _ in cells] + [0]) + 1
        cols = max([c for _, c in cells] + [0]) + 1
        b = biff_record(0x0809, struct.pack('<HHHHII', 0x0600, 0x0010, 0x0DBB, 0x07CC, 0, 6))
        b += biff_record(0x0200, struct.pack('<IIHHH', 0, rows, 0, cols, 0))
        for r in hidden:
            b += biff_record(0x0208, struct.pack('<HHHHHHHH', r, 0, cols, 0x20, 0, 0, 0x0160, 15))
        for (r, c), v in sorted(cells.items()):
            if isinstance(v, F):
                b += biff_formula(r, c, v)
            elif isinstance(v, str):
                b += biff_record(0x00FD, struct.pack('<HHHI', r, c, 15, strings.index(v)))
            elif isinstance(v, datetime.date):
                serial = (v - datetime.date(1899, 12, 30)).days
                b += biff_record(0x0203, struct.pack('<HHHd', r, c, 16, float(serial)))
            else:
                b += biff_record(0x0203, struct.pack('<HHHd', r, c, 15, float(v)))
        b += biff_record(0x000A)
        return b

    size = len(globals_part([0] * len(sheets)))
    offsets = []
    parts = []
    for _, cells, _, hidden in sheets:
        offsets.append(size)
        part = sheet_part(cells, hidden)
        parts.append(part)
        size += len(part)
    stream = globals_part(offsets) + b''.join(parts)
    if len(stream) < 4096:
        stream += b'\0' * (4096 - len(stream))  # a regular stream, not the mini stream
    stream += b'\0' * ((-len(stream)) % 512)
    nsect = len(stream) // 512
    assert nsect + 2 <= 128
    fat = [0xFFFFFFFD, 0xFFFFFFFE] + [3 + i for i in range(nsect - 1)] + [0xFFFFFFFE]
    fat += [0xFFFFFFFF] * (128 - len(fat))
    header = bytes.fromhex('D0CF11E0A1B11AE1') + b'\0' * 16
    header += struct.pack('<HHHHH', 0x003E, 3, 0xFFFE, 9, 6) + b'\0' * 6
    header += struct.pack('<IIIIIIIII', 0, 1, 1, 0, 4096, 0xFFFFFFFE, 0, 0xFFFFFFFE, 0)
    header += struct.pack('<I', 0) + struct.pack('<I', 0xFFFFFFFF) * 108

    def entry(name, etype, child, start, size):
        n = name.encode('utf-16-le') + b'\0\0'
        return (n + b'\0' * (64 - len(n)) + struct.pack('<HBB', len(n), etype, 1)
                + struct.pack('<III', 0xFFFFFFFF, 0xFFFFFFFF, child) + b'\0' * 16
                + struct.pack('<I', 0) + b'\0' * 16 + struct.pack('<III', start, size, 0))

    empty = b'\0' * 64 + struct.pack('<HBB', 0, 0, 0) + struct.pack('<III', 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF) + b'\0' * 48
    directory = entry('Root Entry', 5, 1, 0xFFFFFFFE, 0) + entry('Workbook', 2, 0xFFFFFFFF, 2, len(stream)) + empty * 2
    with open(out, 'wb') as f:
        f.write(header + struct.pack('<128I', *fat) + directory + stream)


def make_xls_report(out):
    cells = {(0, 0): '[Racun]', (1, 0): 'OznakaPoreznogBroja', (2, 0): 'K2', (2, 1): 'K3',
             (2, 2): 'K4', (2, 3): 'R2', (2, 4): 'R3', (2, 5): 'R4', (2, 6): 'R6', (2, 7): 'R7',
             (2, 8): 'R9'}
    data = [(1, '48271639504', 'Stari format d.o.o.', 'X-1', datetime.date(2023, 11, 6),
             datetime.date(2023, 12, 6), 3840.0, 960.0, 0.0),
            (1, '48271639504', 'Stari format d.o.o.', 'X-2', datetime.date(2024, 1, 15),
             datetime.date(2024, 2, 14), 1275.6, 318.9, 500.0)]
    for i, row in enumerate(data):
        for c, v in enumerate(row):
            cells[(3 + i, c)] = v
    podaci = {(0, 0): '[Zaglavlje]', (1, 0): 'NaDan', (1, 1): datetime.date(2024, 3, 31),
              (2, 0): 'NisuNaplaceniDo', (2, 1): datetime.date(2024, 4, 20)}
    make_xls(out, [('Podaci', podaci), ('Racuni', cells)])


def xls_formula_sheet():
    """The cells of one sheet: a formula of every kind of result, with what it shows."""
    return {(0, 0): 'Broj', (0, 1): F(1250.5), (1, 0): 'Tekst', (1, 1): F('R-7'),
            (2, 0): 'Dijeljena', (2, 1): F('Građa d.o.o.', between=shared_formula_record(2, 1)),
            (3, 0): 'Nastavak', (3, 1): F('Prvi dio i drugi', split=8),
            (4, 0): 'Istina', (4, 1): F(True), (5, 0): 'Laž', (5, 1): F(False),
            (6, 0): 'Greška', (6, 1): F(Err(0x07)), (7, 0): 'NA', (7, 1): F(Err(0x2A)),
            (8, 0): 'Datum', (8, 1): F(45266.75, date=True),
            (9, 0): 'Prazno', (9, 1): F(''), (10, 0): 'Prazno3',
            (10, 1): F(raw=bytes([3, 0, 0, 0, 0, 0, 0xFF, 0xFF])),
            (11, 0): 'Nula', (11, 1): F(0)}


def make_xls_formulas(out):
    make_xls(out, [('Racuni', xls_formula_sheet()),
                   ('Skriveni', {(0, 0): 'x'}, 1), ('Tajni', {}, 2),
                   ('Retci', {(0, 0): 'a', (1, 0): 'b', (2, 0): 'c'}, 0, (1,))])


def unreadable_formula(result):
    def make(out):
        cells = {(0, 0): '[Racun]', (3, 7): F(100.0), (3, 8): result, (4, 8): F(5.0)}
        make_xls(out, [('Podaci', {(0, 0): 'x'}), ('Racuni', cells)])
    return make


# The report of make_xls_report with its amounts, texts and dates as formulas; the same
# report as .xlsx with the same formulas and results (as a spreadsheet program saves both).
FORMULA_REPORT = [
    (1, '48271639504', 'Stari format d.o.o.', F('X-1'), datetime.date(2023, 11, 6),
     F(45266.0, date=True), 3840.0, F(960.0), F(0.0)),
    (1, '48271639504', F('Stari format d.o.o.', between=shared_formula_record(4, 2)), 'X-2',
     datetime.date(2024, 1, 15), datetime.date(2024, 2, 14), F(1275.6), F(318.9), F(100.0)),
]
FORMULA_NAMES = ['K2', 'K3', 'K4', 'R2', 'R3', 'R4', 'R6', 'R7', 'R9']


def formula_report_cells():
    cells = {(0, 0): '[Racun]', (1, 0): 'OznakaPoreznogBroja'}
    for c, n in enumerate(FORMULA_NAMES):
        cells[(2, c)] = n
    for i, row in enumerate(FORMULA_REPORT):
        for c, v in enumerate(row):
            cells[(3 + i, c)] = v
    podaci = {(0, 0): '[Zaglavlje]', (1, 0): 'NaDan', (1, 1): datetime.date(2024, 3, 31),
              (2, 0): 'NisuNaplaceniDo', (2, 1): F(45402.0, date=True)}
    return [('Podaci', podaci), ('Racuni', cells)]


def make_xls_formula_report(out):
    make_xls(out, formula_report_cells())


def make_xls_formula_error(out):
    # The VAT of the second invoice a formula whose result is an error (a division by 0).
    sheets = formula_report_cells()
    sheets[1][1][(4, 7)] = F(Err(0x07))
    make_xls(out, sheets)


def make_xlsx_formula_report(out):
    def cell(r, c, v):
        ref = '%s%d' % (chr(ord('A') + c), r + 1)
        if isinstance(v, F):
            if isinstance(v.result, str):
                return '<c r="%s" t="str"><f>"%s"</f><v>%s</v></c>' % (ref, v.result, v.result)
            return '<c r="%s"%s><f>%r</f><v>%r</v></c>' % (ref, ' s="1"' if v.date else '',
                                                           v.result, v.result)
        if isinstance(v, str):
            return c_inline(ref, v)
        if isinstance(v, datetime.date):
            return '<c r="%s" s="1"><v>%d</v></c>' % (ref, (v - datetime.date(1899, 12, 30)).days)
        return '<c r="%s"><v>%r</v></c>' % (ref, v)

    sheets = []
    for name, cells in formula_report_cells():
        rows = {}
        for (r, c), v in sorted(cells.items()):
            rows.setdefault(r, []).append(cell(r, c, v))
        sheets.append((name, ''.join('<row r="%d">%s</row>' % (r + 1, ''.join(cs))
                                     for r, cs in sorted(rows.items()))))
    raw_package(out, sheets, styles=STYLES)


MAKERS = {
    'values_right': make_values_right, 'hidden_sheets': make_hidden_sheets,
    'xlsx_formula_results': make_xlsx_formula_results, 'duplicate_entry': make_duplicate_entry,
    'xls_formulas': make_xls_formulas,
    'xls_formula_report': make_xls_formula_report, 'xls_formula_error': make_xls_formula_error,
    'xlsx_formula_report': make_xlsx_formula_report,
    'xls_formula_no_string': unreadable_formula(F('nestalo', string=False)),
    'xls_formula_unknown_type': unreadable_formula(F(raw=bytes([9, 0, 0, 0, 0, 0, 0xFF, 0xFF]))),
    'xls_formula_truncated': unreadable_formula(F(raw=b'\x00\x00')),
    'xls_formula_unknown_error': unreadable_formula(F(Err(0x63))),
    'raw': make_raw, 'date1904': make_date1904, 'openpyxl': make_openpyxl,
    'million_rows': make_million_rows, 'encrypted': make_encrypted, 'bad_xml': make_bad_xml,
    'doctype': make_doctype, 'many_attributes': make_many_attributes, 'bad_shared_index': make_bad_shared_index, 'bad_ref': make_bad_ref,
    'big_part': make_big_part, 'long_text': make_long_text, 'no_markers': make_no_markers,
    'racun_names_only': make_racun_names_only, 'xls_report': make_xls_report,
    'cfb_garbage': make_cfb_garbage, 'reordered': make_reordered, 'gaps': make_gaps,
    'typed_values': make_typed_values, 'formula_without_value': make_formula_without_value,
    'columns': make_columns, 'customer_once': make_customer_once, 'two_blocks': make_two_blocks,
    'hidden_rows': make_hidden_rows,
    'repeated_names': make_repeated_names,
}

if __name__ == '__main__':
    if sys.argv[1] == 'make':
        MAKERS[sys.argv[2]](sys.argv[3])
    elif sys.argv[1] == 'edit':
        edit(sys.argv[2])
    elif sys.argv[1] == 'check':
        check(sys.argv[2])
    else:
        sys.exit('unknown command')
