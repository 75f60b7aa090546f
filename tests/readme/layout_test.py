#!/usr/bin/env python3
"""The README's layout table against the tree.

Every folder that holds sources directly (C and C++ files, Python) is named
in the table: as a row's folder, or below a row's folder by its path from
there, or, one level deeper than a named folder, by its own name in the same
row (`runtime` ... `version/`). A module's `gen/` and `data/`
folders go with it, and tests/, bench/ and scripts/ count as one folder each.
Every row's folder exists as a folder, and every name in a row that ends in
"/" is a folder below the row's folder.

usage: layout_test.py SOURCE_DIR
"""
import os
import re
import subprocess
import sys

SOURCES = ('.cpp', '.h', '.c', '.hpp', '.cc', '.py')
WHOLE = ('tests', 'bench', 'scripts')
OWN_PARTS = ('gen', 'data')


def tracked_files(root):
    try:
        out = subprocess.run(['git', '-C', root, 'ls-files', '-z'], capture_output=True, check=True).stdout
        files = [f for f in out.decode().split('\0') if f]
        if files:
            return files
    except (OSError, subprocess.CalledProcessError):
        pass
    files = []
    for top, dirs, names in os.walk(root):
        rel = os.path.relpath(top, root)
        if rel == '.':
            dirs[:] = [d for d in dirs if not d.startswith('.') and not d.startswith('build')]
        files += [os.path.normpath(os.path.join(rel, n)) for n in names]
    return files


def source_folders(files):
    folders = set()
    for f in files:
        if not f.endswith(SOURCES):
            continue
        parts = f.split('/')[:-1]
        if not parts:
            continue
        if parts[0] in WHOLE:
            folders.add(parts[0])
            continue
        while parts and parts[-1] in OWN_PARTS:
            parts.pop()
        if parts:
            folders.add('/'.join(parts))
    return folders


def layout_rows(readme):
    text = open(readme, encoding='utf-8').read()
    section = re.search(r'^## Layout\n(.*?)(?=^## )', text, re.S | re.M)
    if not section:
        sys.exit('README.md has no Layout section')
    rows = []
    for line in section.group(1).splitlines():
        cells = [c.strip() for c in line.strip().strip('|').split('|')]
        if len(cells) < 2 or not cells[0].startswith('`'):
            continue
        paths = [p.rstrip('/') for p in re.findall(r'`([^`]+)`', cells[0])]
        names = [n for n in re.findall(r'`([^`]+)`', '|'.join(cells[1:]))]
        rows.append((paths, names))
    if not rows:
        sys.exit('README.md has an empty Layout table')
    return rows


def named(folder, rows):
    for paths, names in rows:
        plain = {n.rstrip('/') for n in names}
        for path in paths:
            if folder == path:
                return True
            if not folder.startswith(path + '/'):
                continue
            rel = folder[len(path) + 1:]
            if rel in plain:
                return True
            parent, _, last = rel.rpartition('/')
            if parent and last in plain and (parent in plain or parent.rpartition('/')[2] in plain):
                return True
    return False


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else '.'
    files = tracked_files(root)
    dirs = {os.path.dirname(f) for f in files}
    all_dirs = set()
    for d in dirs:
        while d:
            all_dirs.add(d)
            d = os.path.dirname(d)
    rows = layout_rows(os.path.join(root, 'README.md'))
    problems = []
    for folder in sorted(source_folders(files)):
        if not named(folder, rows):
            problems.append(f'{folder}/ holds sources but the layout table does not name it')
    for paths, names in rows:
        for path in paths:
            if path not in all_dirs:
                problems.append(f'the layout table names {path}/, which is no folder of the tree')
        for name in names:
            if not name.endswith('/'):
                continue
            wanted = name.rstrip('/')
            if not any(d == wanted or (d.endswith('/' + wanted) and any(d.startswith(p + '/') for p in paths))
                       for d in all_dirs):
                problems.append(f'the layout row of {", ".join(paths)} names {name}, which is no folder below it')
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
