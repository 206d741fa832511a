"""Inputs that are small or simple but ask for much memory or time, made fresh (none is
kept in the repository), each run once through `kavrel report` with its peak memory and
wall time measured.

    attacks.py KAVREL FOLDER [NAME...]          make the inputs (once) and run them
    attacks.py --make KAVREL FOLDER [NAME...]   only make them

Every run must end within 60 s and 1 GiB with a clear answer: exit 0 for the real
reports (real_*), exit 1 and a message for the rest. The real reports come from the
build's bench/gen_opz (XML) and from `kavrel template` filled with openpyxl (workbook).
Run with Debian's /usr/bin/python3.
"""
import os
import resource
import subprocess
import sys
import time
import zipfile

NS = ('xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')
RT = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
RACUN_NAMES = ['K2', 'K3', 'K4', 'R2', 'R3', 'R4', 'R5', 'R6', 'R7', 'R9']
LIMIT_SECONDS = 60
LIMIT_BYTES = 1 << 30


def write_package(path, sheets, shared=None):
    """sheets: (name, iterable of str chunks of sheetData). Streamed into the zip."""
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        wb = ['<?xml version="1.0"?><workbook %s><sheets>' % NS]
        rels = ['<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/'
                'package/2006/relationships">']
        for i, (name, _) in enumerate(sheets, 1):
            wb.append('<sheet name="%s" sheetId="%d" r:id="rId%d"/>' % (name, i, i))
            rels.append('<Relationship Id="rId%d" Type="%sworksheet" '
                        'Target="worksheets/sheet%d.xml"/>' % (i, RT, i))
        if shared is not None:
            rels.append('<Relationship Id="rIdS" Type="%ssharedStrings" '
                        'Target="sharedStrings.xml"/>' % RT)
        wb.append('</sheets></workbook>')
        rels.append('</Relationships>')
        z.writestr('xl/workbook.xml', ''.join(wb))
        z.writestr('xl/_rels/workbook.xml.rels', ''.join(rels))
        if shared is not None:
            with z.open('xl/sharedStrings.xml', 'w', force_zip64=True) as f:
                f.write(('<?xml version="1.0"?><sst %s>' % NS).encode())
                for s in shared:
                    f.write(b'<si><t>')
                    for chunk in s:
                        f.write(chunk.encode())
                    f.write(b'</t></si>')
                f.write(b'</sst>')
        for i, (_, chunks) in enumerate(sheets, 1):
            with z.open('xl/worksheets/sheet%d.xml' % i, 'w', force_zip64=True) as f:
                f.write(('<?xml version="1.0"?><worksheet %s><sheetData>' % NS).encode())
                for chunk in chunks:
                    f.write(chunk.encode())
                f.write(b'</sheetData></worksheet>')


def col(c):
    s = ''
    c += 1
    while c:
        c, r = divmod(c - 1, 26)
        s = chr(65 + r) + s
    return s


def inline(ref, text):
    return '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, text)


def racun_head():
    yield '<row r="1">' + inline('A1', '[Racun]') + '</row>'
    yield '<row r="2">' + ''.join(inline('%s2' % col(i), n) for i, n in enumerate(RACUN_NAMES)) + '</row>'
    yield '<row r="3">' + ''.join(inline('%s3' % col(i), n) for i, n in enumerate(RACUN_NAMES)) + '</row>'


def shared_string_book(path, cells):
    """One 1,000,000-character shared string, used by `cells` cells of the invoice block."""
    def rows():
        yield from racun_head()
        left, r = cells, 4
        while left > 0:
            n = min(left, len(RACUN_NAMES))
            yield '<row r="%d">%s</row>' % (r, ''.join(
                '<c r="%s%d" t="s"><v>0</v></c>' % (col(c), r) for c in range(n)))
            left -= n
            r += 1
    write_package(path, [('Podaci', []), ('Racuni', rows())],
                  shared=[('x' * 1000 for _ in range(1000))])


def many_cells_book(path, cells):
    """`cells` one-digit number cells in the invoice block's columns."""
    def rows():
        yield from racun_head()
        left, r = cells, 4
        buf = []
        while left > 0:
            n = min(left, len(RACUN_NAMES))
            buf.append('<row r="%d">%s</row>' % (r, ''.join(
                '<c r="%s%d"><v>1</v></c>' % (col(c), r) for c in range(n))))
            left -= n
            r += 1
            if r > 1048576:
                break
            if len(buf) >= 10000:
                yield ''.join(buf)
                buf = []
        yield ''.join(buf)
    write_package(path, [('Podaci', []), ('Racuni', rows())])


def empty_elements_xml(path, megabytes):
    """`megabytes` MB of empty elements <a/> inside the report's root element."""
    chunk = b'<a/>' * (1 << 18)
    with open(path, 'wb') as f:
        f.write(b'<?xml version="1.0" encoding="UTF-8"?>\n<ObrazacOPZ>')
        for _ in range(megabytes):
            f.write(chunk)
        f.write(b'</ObrazacOPZ>\n')


def racun_rows_xml(path, rows, full):
    """`rows` invoices under one customer: whole ones (every value) or a number alone."""
    one = (b'<Racun><R1>%d</R1><R2>R-%d</R2><R3>2024-01-15</R3><R4>2024-02-14</R4><R5>66</R5>'
           b'<R6>100.00</R6><R7>25.00</R7><R8>125.00</R8><R9>0.00</R9><R10>125.00</R10></Racun>'
           if full else b'<Racun><R1>%d</R1></Racun>')
    with open(path, 'wb') as f:
        f.write(b'<?xml version="1.0" encoding="UTF-8"?>\n<ObrazacOPZ><Tijelo><Kupci><Kupac>'
                b'<K1>1</K1><K2>1</K2><K3>00000000001</K3><K4>Kupac</K4><Racuni>')
        for i in range(rows):
            f.write(one % ((i + 1, i + 1) if full else (i + 1,)))
        f.write(b'</Racuni></Kupac></Kupci></Tijelo></ObrazacOPZ>\n')


def one_cell_rows_book(path, rows):
    """The invoice block with `rows` rows of one cell each."""
    def chunks():
        yield from racun_head()
        for start in range(4, rows + 4, 10000):
            yield ''.join('<row r="%d"><c r="A%d"><v>1</v></c></row>' % (r, r)
                          for r in range(start, min(start + 10000, rows + 4)))
    write_package(path, [('Podaci', []), ('Racuni', chunks())])


def real_xml(kavrel, path, customers, per_customer):
    gen = os.path.join(os.path.dirname(kavrel), 'bench', 'gen_opz')
    subprocess.run([gen, path, str(customers), str(per_customer)], check=True,
                   stdout=subprocess.DEVNULL)


def oib(first10):
    a = 10
    for d in first10:
        a = (a + int(d)) % 10 or 10
        a = (a * 2) % 11
    k = 11 - a
    return first10 + str(0 if k == 10 else k)


def real_workbook(kavrel, path, invoices, per_customer=20):
    """The template workbook with its invoices replaced by `invoices` generated ones."""
    import openpyxl
    tpl = path + '.template.xlsx'
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen',
               localappdata=os.path.join(os.path.dirname(path), 'appdata'))
    subprocess.run([kavrel, 'template', '-o', tpl], check=True, env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wb = openpyxl.load_workbook(tpl)
    ws = wb['Racuni']
    sample = [[c.value for c in row] for row in ws.iter_rows(min_row=4, max_row=ws.max_row)]
    ws.delete_rows(4, ws.max_row)
    for i in range(invoices):
        c = i // per_customer
        s = sample[i % len(sample)]
        ws.append([1, oib('%010d' % (1234567 + c * 7919)), 'Kupac broj %d d.o.o.' % (c + 1),
                   'R-%07d' % (i + 1)] + s[4:])
    wb.save(path)
    os.remove(tpl)


ATTACKS = {
    'shared_string_200.xlsx': lambda p: shared_string_book(p, 200),
    'shared_string_600.xlsx': lambda p: shared_string_book(p, 600),
    'shared_string_20000.xlsx': lambda p: shared_string_book(p, 20000),
    'many_cells_9900000.xlsx': lambda p: many_cells_book(p, 9900000),
    'empty_elements_200mb.xml': lambda p: empty_elements_xml(p, 200),
    'empty_elements_1gb.xml': lambda p: empty_elements_xml(p, 1024),
    'racun_rows_300k.xml': lambda p: racun_rows_xml(p, 300000, False),
    'racun_rows_240k_whole.xml': lambda p: racun_rows_xml(p, 240000, True),
    'one_cell_rows_1m.xlsx': lambda p: one_cell_rows_book(p, 1048000),
    'real_100k.xml': lambda p: real_xml(KAVREL, p, 20000, 5),
    'real_100k_one_each.xml': lambda p: real_xml(KAVREL, p, 100000, 1),
    'real_100k.xlsx': lambda p: real_workbook(KAVREL, p, 100000),
}
KAVREL = None
# What each run may end with: a report (0) or a refusal (1). Values too long for their
# fields are the check's business, so the long shared string in few cells may load.
EXITS = {'shared_string_200.xlsx': ('0', '1'), 'shared_string_600.xlsx': ('0', '1'),
         'racun_rows_240k_whole.xml': ('0', '1')}


def measure(kavrel, path, env, cwd):
    start = time.time()
    p = subprocess.Popen([kavrel, 'report', path], stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env, cwd=cwd)
    err = b''
    try:
        _, err = p.communicate(timeout=600)
    except subprocess.TimeoutExpired:
        p.kill()
        _, err = p.communicate()
    secs = time.time() - start
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss  # KiB, the largest child so far
    return p.returncode, secs, peak, err.decode('utf-8', 'replace')


def main():
    global KAVREL
    args = sys.argv[1:]
    make_only = args[:1] == ['--make']
    if make_only:
        args = args[1:]
    kavrel = KAVREL = os.path.abspath(args.pop(0))
    folder = os.path.abspath(args.pop(0))
    names = args or sorted(ATTACKS)
    os.makedirs(folder, exist_ok=True)
    for name in names:
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            ATTACKS[name](path)
    if make_only:
        return 0
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen',
               localappdata=os.path.join(folder, 'appdata'))
    bad = 0
    for name in names:
        # Each run in a child of its own, so that the peak is this run's.
        r, w = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(r)
            rc, secs, peak, err = measure(kavrel, os.path.join(folder, name), env, folder)
            last = [l for l in err.splitlines() if l.strip()]
            os.write(w, ('%s\t%.1f\t%d\t%s' % (rc, secs, peak, last[-1] if last else '')).encode())
            os._exit(0)
        os.close(w)
        out = b''
        while True:
            b = os.read(r, 65536)
            if not b:
                break
            out += b
        os.waitpid(pid, 0)
        rc, secs, peak, why = out.decode().split('\t', 3)
        size = os.path.getsize(os.path.join(folder, name))
        over = float(secs) > LIMIT_SECONDS or int(peak) * 1024 > LIMIT_BYTES
        wrong = rc not in EXITS.get(name, ('0',) if name.startswith('real_') else ('1',))
        bad += over or wrong
        print('%-4s %-26s %9.1f MB %6s s %8.0f MiB  exit %-4s %s' % (
            'BAD' if over or wrong else 'ok', name, size / 1e6, secs, int(peak) / 1024, rc,
            why[:140]))
        sys.stdout.flush()
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
