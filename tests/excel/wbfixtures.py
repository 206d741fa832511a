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


def raw_package(out, sheets, shared=None, styles=None, date1904=False, extra=None):
    """sheets: list of (name, sheetData xml). Written with the raw zip module so that every
    detail (inline strings, cached formula values, missing references) is ours."""
    wb = ['<?xml version="1.0" encoding="UTF-8"?><workbook %s>' % NS]
    if date1904:
        wb.append('<workbookPr date1904="1"/>')
    wb.append('<sheets>')
    rels = ['<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">']
    for i, (name, _) in enumerate(sheets, 1):
        wb.append('<sheet name="%s" sheetId="%d" r:id="rId%d"/>' % (name, i, i))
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


def make_bad_xml(out):
    raw_package(out, [('Racuni', '<row r="1"><c r="A1" t="inlineStr"><is><t>[Racun]</t></is></c></row><row r="2"><c r="A2"')])


def make_doctype(out):
    bomb = ('<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;">]>'
            '<worksheet %s><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>&lol2;</t></is></c></row></sheetData></worksheet>' % NS)
    raw_package(out, [('Racuni', lambda f: f.write(bomb.encode()))])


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
                       ('A12', 'PorezniObveznik'), ('A17', 'Adresa'), ('A22', 'IzvjesceSastavio'),
                       ('A29', 'Tijelo')]:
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
    tijelo = {ps.cell(row=r, column=1).value: ps.cell(row=r, column=1) for r in range(30, 37)}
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


MAKERS = {
    'raw': make_raw, 'date1904': make_date1904, 'openpyxl': make_openpyxl,
    'million_rows': make_million_rows, 'encrypted': make_encrypted, 'bad_xml': make_bad_xml,
    'doctype': make_doctype, 'bad_shared_index': make_bad_shared_index, 'bad_ref': make_bad_ref,
    'big_part': make_big_part, 'long_text': make_long_text, 'no_markers': make_no_markers,
    'racun_names_only': make_racun_names_only,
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
