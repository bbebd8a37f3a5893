#!/usr/bin/env python3
"""Checks that an RTF report lays out in LibreOffice Writer as the program's PDF of it does.

    check-rtf-layout.py REPORT.pdf REPORT.rtf [--tolerance MM]
        converts REPORT.rtf to PDF with `soffice --headless --convert-to pdf` (a profile of its
        own in a temporary folder) and compares, page for page, the words that `pdftotext -bbox`
        reads from both files: the page count, each page's words, and each word's place.
    check-rtf-layout.py --reports [BUILD_DIR]
        runs the report tests that write a PDF and an RTF of the same report (the CRM list and
        the A4 order) and has each of them call this script on its pair.

Exit status 0 when every page matches; 1 with the differences listed otherwise; 2 when a tool
is missing or a file cannot be read. LibreOffice is not a build dependency: install it only to
run this check (apt-get install --no-install-recommends libreoffice-writer-nogui).
"""

import argparse
import collections
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile

MM_PER_PT = 25.4 / 72.0
WORD = re.compile(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</word>')
PAGE = re.compile(r'<page width="([\d.]+)" height="([\d.]+)">(.*?)</page>', re.S)


def words_by_page(pdf):
    out = subprocess.run(['pdftotext', '-bbox', pdf, '-'], capture_output=True, text=True)
    if out.returncode != 0:
        raise RuntimeError(f'pdftotext could not read {pdf}: {out.stderr.strip()}')
    pages = []
    for m in PAGE.finditer(out.stdout):
        words = []
        for w in WORD.finditer(m.group(3)):
            x0, y0, x1, y1 = (float(v) * MM_PER_PT for v in w.groups()[:4])
            words.append((html.unescape(w.group(5)), x0, y0, x1, y1))
        pages.append(((float(m.group(1)) * MM_PER_PT, float(m.group(2)) * MM_PER_PT), words))
    return pages


def convert(rtf, outdir):
    soffice = shutil.which('soffice') or shutil.which('libreoffice')
    if not soffice:
        raise RuntimeError('soffice not found: install libreoffice-writer-nogui to run this check')
    profile = os.path.join(outdir, 'profile')
    run = subprocess.run([soffice, f'-env:UserInstallation=file://{profile}', '--headless', '--norestore',
                          '--convert-to', 'pdf', '--outdir', outdir, rtf],
                         capture_output=True, text=True, timeout=180)
    pdf = os.path.join(outdir, os.path.splitext(os.path.basename(rtf))[0] + '.pdf')
    if run.returncode != 0 or not os.path.exists(pdf):
        raise RuntimeError(f'soffice did not convert {rtf}: {run.stdout.strip()} {run.stderr.strip()}')
    return pdf


def compare_page(number, want, got, tolerance):
    """The differences of one page: words missing or extra, and words out of place."""
    problems = []
    (ww, wh), wwords = want
    (gw, gh), gwords = got
    if abs(ww - gw) > 1 or abs(wh - gh) > 1:
        problems.append(f'page {number}: size {gw:.0f}x{gh:.0f} mm, the PDF has {ww:.0f}x{wh:.0f} mm')
    left = collections.defaultdict(list)
    for g in gwords:
        left[g[0]].append(g)
    worst = 0.0
    for text, x0, y0, x1, y1 in wwords:
        candidates = left.get(text)
        if not candidates:
            problems.append(f'page {number}: "{text}" at {x0:.1f},{y0:.1f} is missing')
            continue
        # The nearest word of the same text stands for it.
        best = min(candidates, key=lambda g: abs(g[1] - x0) + abs(g[2] - y0))
        candidates.remove(best)
        dx = max(abs(best[1] - x0), abs(best[3] - x1))
        dy = max(abs(best[2] - y0), abs(best[4] - y1))
        worst = max(worst, dx, dy)
        if dx > tolerance or dy > tolerance:
            problems.append(f'page {number}: "{text}" at {best[1]:.1f},{best[2]:.1f}-{best[3]:.1f},{best[4]:.1f}'
                            f' instead of {x0:.1f},{y0:.1f}-{x1:.1f},{y1:.1f}')
    for text, rest in left.items():
        for g in rest:
            problems.append(f'page {number}: "{text}" at {g[1]:.1f},{g[2]:.1f} is not in the PDF')
    return problems, len(wwords), worst


def check(pdf, rtf, tolerance):
    with tempfile.TemporaryDirectory(prefix='rtf-layout-') as tmp:
        converted = convert(rtf, tmp)
        want = words_by_page(pdf)
        got = words_by_page(converted)
    problems = []
    if len(want) != len(got):
        problems.append(f'{len(got)} pages in LibreOffice, {len(want)} in the PDF')
    words = 0
    worst = 0.0
    for n, (w, g) in enumerate(zip(want, got), start=1):
        p, count, off = compare_page(n, w, g, tolerance)
        problems += p
        words += count
        worst = max(worst, off)
    name = os.path.basename(rtf)
    if problems:
        print(f'{name}: {len(problems)} differences from {os.path.basename(pdf)}')
        for p in problems[:int(os.environ.get("RTF_LAYOUT_SHOW", "60"))]:
            print('  ' + p)
        if len(problems) > 60:
            print(f'  ... and {len(problems) - 60} more')
        return 1
    print(f'{name}: {len(want)} pages, {words} words as in {os.path.basename(pdf)}; '
          f'largest offset {worst:.2f} mm (tolerance {tolerance} mm)')
    return 0


def run_report_tests(build):
    # The environment CTest gives the tests.
    env = dict(os.environ, CORV_RTF_LAYOUT_CHECK=os.path.abspath(__file__), QT_QPA_PLATFORM='offscreen',
               LANG='pt_BR.UTF-8', LC_ALL='pt_BR.UTF-8', TZ='America/Sao_Paulo', FIREBIRD_LOCK='/tmp/firebird')
    status = 0
    for test, functions in (('client/data/test_client_impressao', ['rtfLaysOutAsThePdf']),
                            ('client/forms/test_client_crm', ['listRtfLaysOutAsThePdf'])):
        exe = os.path.join(build, 'tests', test)
        if not os.path.exists(exe):
            print(f'{exe} is not built', file=sys.stderr)
            return 2
        run = subprocess.run([exe] + functions, env=env, capture_output=True, text=True)
        print(run.stdout, end='')
        print(run.stderr, end='', file=sys.stderr)
        status = status or (0 if run.returncode == 0 else 1)
    return status


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('pdf', nargs='?')
    ap.add_argument('rtf', nargs='?')
    ap.add_argument('--tolerance', type=float, default=1.0, help='largest offset of a word, mm (1.0)')
    ap.add_argument('--reports', metavar='BUILD_DIR', nargs='?', const='build')
    args = ap.parse_args()
    try:
        if args.reports:
            return run_report_tests(args.reports)
        if not args.pdf or not args.rtf:
            ap.error('give REPORT.pdf REPORT.rtf, or --reports')
        return check(args.pdf, args.rtf, args.tolerance)
    except (RuntimeError, subprocess.TimeoutExpired) as e:
        print(e, file=sys.stderr)
        return 2


if __name__ == '__main__':
    sys.exit(main())
