"""Hostile, malformed and truncated inputs for the built program, made fresh (none of them is
kept in the repository) and run through `kavrel report` and `kavrel validate`.

    hostile.py KAVREL [FOLDER]

Every run must end by itself within the time limit, without a sanitizer report or a
signal, with exit code 1 and a message on standard error. Prints one line per run and
exits 1 when any run broke those rules. Run with Debian's /usr/bin/python3.
"""
import io
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TIMEOUT = 120


def sample():
    with open(os.path.join(ROOT, 'data', 'primjer.xml'), 'rb') as f:
        return f.read()


def xml_files():
    s = sample()
    head = b'<?xml version="1.0" encoding="UTF-8"?>\n'
    lol = [b'<!ENTITY l0 "ha">']
    for i in range(1, 12):
        lol.append(b'<!ENTITY l%d "%s">' % (i, b''.join(b'&l%d;' % (i - 1) for _ in range(10))))
    big_entity = b'x' * 100000
    files = {
        'empty.xml': b'',
        'only_declaration.xml': head,
        'garbage.xml': bytes(random.Random(1).getrandbits(8) for _ in range(4096)),
        'truncated_half.xml': s[:len(s) // 2],
        'truncated_in_tag.xml': s[:s.index(b'<R6>') + 3],
        'nul_inside.xml': s[:500] + b'\0' + s[500:],
        'billion_laughs.xml': head + b'<!DOCTYPE r [' + b''.join(lol) + b']><r>&l11;</r>',
        'quadratic_blowup.xml': head + b'<!DOCTYPE r [<!ENTITY a "' + big_entity + b'">]><r>' +
        b'&a;' * 20000 + b'</r>',
        'xxe_passwd.xml': head + b'<!DOCTYPE r [<!ENTITY x SYSTEM "file:///etc/passwd">]>'
        b'<ObrazacOPZ><Tijelo><Kupci><Kupac><K4>&x;</K4></Kupac></Kupci></Tijelo></ObrazacOPZ>',
        'xxe_parameter.xml': head + b'<!DOCTYPE r [<!ENTITY % p SYSTEM "file:///etc/passwd">%p;]>'
        b'<r/>',
        'dtd_stdin.xml': head + b'<!DOCTYPE r SYSTEM "/dev/stdin"><r/>',
        'dtd_zero.xml': head + b'<!DOCTYPE r SYSTEM "/dev/zero"><r/>',
        'dtd_urandom.xml': head + b'<!DOCTYPE r SYSTEM "/dev/urandom"><r/>',
        'dtd_fifo.xml': head + b'<!DOCTYPE r SYSTEM "fifo.dtd"><r/>',
        'dtd_folder.xml': head + b'<!DOCTYPE r SYSTEM "/"><r/>',
        'dtd_network.xml': head + b'<!DOCTYPE r SYSTEM "http://127.0.0.1:9/x.dtd"><r/>',
        'dtd_self.xml': head + b'<!DOCTYPE r SYSTEM "dtd_self.xml"><r/>',
        'deep_nesting.xml': head + b'<a>' * 100000 + b'</a>' * 100000,
        'huge_text.xml': head + b'<r>' + b'y' * (12 * 1024 * 1024) + b'</r>',
        'huge_name.xml': head + b'<' + b'n' * 200000 + b'/>',
        'many_attributes.xml': head + b'<r ' + b' '.join(b'a%d="1"' % i for i in range(50000)) +
        b'/>',
        'bad_encoding_name.xml': b'<?xml version="1.0" encoding="no-such-code-page"?><r/>',
        'utf16_without_bom.xml': '<?xml version="1.0"?><r>x</r>'.encode('utf-16-le'),
        'utf32.xml': '<?xml version="1.0" encoding="UTF-32"?><r/>'.encode('utf-32'),
        'invalid_utf8.xml': head + b'<r>\xc3\x28\xff\xfe</r>',
        'two_roots.xml': head + b'<a/><b/>',
        'not_a_report.xml': head + b'<html><body>Ovo nije izvjesce</body></html>',
        'tables_nested_in_tables.xml': head + b'<O>' + b'<Kupac><Racun>' * 300 +
        b'</Racun></Kupac>' * 300 + b'</O>',
        'invoices_without_customer.xml': head + b'<O><Racun><R2>1</R2><R6>1e400</R6>'
        b'<R3>2024-02-30</R3></Racun></O>',
        'hostile_values.xml': s.replace(b'<K2>1</K2>', b'<K2>99999999999999999999</K2>', 1)
        .replace(b'<R6>3840.00</R6>', b'<R6>nan</R6>', 1)
        .replace(b'<R3>2023-11-06</R3>', b'<R3>0000-00-00</R3>', 1)
        .replace(b'<K4>', b'<K4>' + b'Z' * 100000, 1)
        .replace(b'<NisuNaplaceniDo>2024-04-20', b'<NisuNaplaceniDo>9999-99-99', 1),
        'sql_in_values.xml': s.replace(b'<K4>', b"<K4>'; drop table racun; --", 1)
        .replace(b'<R2>2023-1187</R2>', b"<R2>' or 1=1 --</R2>", 1),
        'processing_instructions.xml': head + b'<?xml-stylesheet href="http://x/y.xsl"?>'
        b'<?php system("id"); ?><r/>',
        'cdata_everywhere.xml': s.replace(b'<K4>', b'<K4><![CDATA[', 1)
        .replace(b'</K4>', b']]></K4>', 1),
    }
    return files


def zip_bytes(entries, method=zipfile.ZIP_DEFLATED):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, 'w', method) as z:
        for name, data in entries:
            z.writestr(name, data)
    return buf.getvalue()


WB = ('<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/'
      '2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
      '<sheets><sheet name="Racuni" sheetId="1" r:id="rId1"/></sheets></workbook>')
RELS = ('<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/'
        '2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/'
        'officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
        '</Relationships>')


def sheet(cells):
    return ('<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/'
            'spreadsheetml/2006/main"><sheetData>' + cells + '</sheetData></worksheet>')


def package(sheet_xml, extra=()):
    return zip_bytes([('xl/workbook.xml', WB), ('xl/_rels/workbook.xml.rels', RELS),
                      ('xl/worksheets/sheet1.xml', sheet_xml)] + list(extra))


def workbook_files(folder):
    racun = ('<row r="1"><c r="A1" t="inlineStr"><is><t>[Racun]</t></is></c></row>'
             '<row r="3"><c r="A3" t="inlineStr"><is><t>K2</t></is></c>'
             '<c r="B3" t="inlineStr"><is><t>R6</t></is></c></row>')
    files = {
        'empty.xlsx': b'',
        'text.xlsx': b'just some text, not a workbook',
        'zip_header_only.xlsx': b'PK\x03\x04' + b'\0' * 26,
        'empty_zip.xlsx': zip_bytes([]),
        'no_workbook_part.xlsx': zip_bytes([('hello.txt', 'x')]),
        'zip_bomb.xlsx': package(sheet(racun), [('xl/sharedStrings.xml',
                                                 '<sst>' + ' ' * (700 * 1024 * 1024))]),
        'garbage_after_header.xlsx': b'PK\x03\x04' + bytes(random.Random(2).getrandbits(8)
                                                           for _ in range(8192)),
        'truncated_package.xlsx': package(sheet(racun))[:300],
        'cell_beyond_sheet.xlsx': package(sheet('<row r="1"><c r="XFE1048577"><v>1</v></c></row>')),
        'row_number_overflow.xlsx': package(sheet('<row r="99999999999999"><c><v>1</v></c></row>')),
        'huge_style_index.xlsx': package(sheet(racun.replace('<c r="A1"', '<c r="A1" s="-7"')
                                               + '<row r="4"><c r="B4" s="2147483647"><v>1e308'
                                               '</v></c></row>')),
        'shared_string_out_of_range.xlsx': package(sheet('<row r="1"><c r="A1" t="s"><v>'
                                                         '18446744073709551615</v></c></row>')),
        'number_damaged.xlsx': package(sheet(racun + '<row r="4"><c r="B4"><v>1,5,5</v></c>'
                                             '</row>')),
        'doctype_in_sheet.xlsx': package('<?xml version="1.0"?><!DOCTYPE x [<!ENTITY e SYSTEM '
                                         '"file:///etc/passwd">]><worksheet><sheetData><row>'
                                         '<c t="inlineStr"><is><t>&e;</t></is></c></row>'
                                         '</sheetData></worksheet>'),
        'deep_sheet.xlsx': package('<?xml version="1.0"?>' + '<a>' * 50000 + '</a>' * 50000),
        'many_entries.xlsx': zip_bytes([('xl/workbook.xml', WB), ('xl/_rels/workbook.xml.rels',
                                        RELS)] + [('f/%d' % i, '') for i in range(30000)]),
        'relationship_escape.xlsx': zip_bytes([
            ('xl/workbook.xml', WB),
            ('xl/_rels/workbook.xml.rels', RELS.replace('worksheets/sheet1.xml',
                                                        '../../../../etc/passwd')),
        ]),
        'racun_block_hostile.xlsx': package(sheet(
            racun + ''.join('<row r="%d"><c r="A%d" t="inlineStr"><is><t>%s</t></is></c>'
                            '<c r="B%d"><v>%s</v></c></row>' % (
                                i, i, ('\t"\r\n' * 50) if i % 2 else 'x' * 40000, i,
                                '1e308' if i % 3 else '-0') for i in range(4, 400)))),
        'many_cells.xlsx': package(sheet(''.join(
            '<row r="%d">%s</row>' % (r, ''.join('<c r="%s%d"><v>%d</v></c>' % (c, r, r)
                                                 for c in 'ABCDEFGHIJ')) for r in range(1, 60001)))),
    }
    # A compound file that claims a Workbook stream far beyond its end.
    cfb = bytearray(b'\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1' + b'\0' * 504)
    struct.pack_into('<HHHHHI', cfb, 24, 0x3E, 3, 0xFFFE, 9, 6, 0)
    files['compound_truncated.xls'] = bytes(cfb)
    files['compound_garbage.xls'] = b'\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1' + bytes(
        random.Random(3).getrandbits(8) for _ in range(16384))
    files['xls_named_zip.xls'] = package(sheet(racun))
    files['xlsx_named_compound.xlsx'] = files['compound_garbage.xls']
    return files


def make_all(folder):
    files = dict(xml_files())
    files.update(workbook_files(folder))
    for name, data in files.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
    fifo = os.path.join(folder, 'fifo.dtd')
    if not os.path.exists(fifo):
        os.mkfifo(fifo)
    return sorted(files)


# Reports whose values are odd but whose structure is sound: the load notes each bad value
# and the road goes on, so these may end with a report (exit 0) as well as with a refusal.
REPORTS_WITH_ODD_VALUES = {
    'hostile_values.xml', 'sql_in_values.xml', 'invoices_without_customer.xml',
    'xxe_passwd.xml', 'cdata_everywhere.xml', 'racun_block_hostile.xlsx',
    'huge_style_index.xlsx', 'many_cells.xlsx',
}


def run(kavrel, args, env, cwd):
    start = time.time()
    p = subprocess.Popen([kavrel] + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, env=env, cwd=cwd)
    try:
        out, err = p.communicate(timeout=TIMEOUT)
        rc = p.returncode
    except subprocess.TimeoutExpired:
        p.kill()
        out, err = p.communicate()
        rc = 'hang'
    return rc, out.decode('utf-8', 'replace'), err.decode('utf-8', 'replace'), time.time() - start


def main():
    kavrel = os.path.abspath(sys.argv[1])
    folder = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix='kavrel-hostile-')
    os.makedirs(folder, exist_ok=True)
    names = make_all(folder)
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen',
               localappdata=os.path.join(folder, 'appdata'))
    bad = 0
    for name in names:
        kinds = [['report', name]]
        if name.endswith('.xml'):
            kinds.append(['validate', name])
        for args in kinds:
            rc, out, err, secs = run(kavrel, args, env, folder)
            problems = []
            if rc == 'hang':
                problems.append('hang')
            elif rc != 1 and not (rc == 0 and args[0] == 'report' and
                                  name in REPORTS_WITH_ODD_VALUES):
                problems.append('exit %s' % rc)
            if 'Sanitizer' in err or 'runtime error' in err:
                problems.append('sanitizer')
            told = (err + out).strip()
            if not told:
                problems.append('no message')
            last = [l for l in err.splitlines() if l.strip()]
            why = last[-1] if last else (out.splitlines() or [''])[0]
            bad += 1 if problems else 0
            print('%-4s %-8s %-34s %5.1fs  %-6s %s' % ('BAD' if problems else 'ok', args[0], name,
                                                    secs, rc, ', '.join(problems) or why[:110]))
            sys.stdout.flush()
    shutil.rmtree(os.path.join(folder, 'appdata'), ignore_errors=True)
    print('%d runs broke the rules' % bad if bad else
          'no crash, no hang, a message each time; exit 1 but for the reports with odd values')
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
