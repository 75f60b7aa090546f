#!/usr/bin/env python3
"""Writes the packed record structs of Zd's exported interface from
data/Records.txt (its head says the format): each record with a size
assertion and the offset assertions its fields pin."""
import os
import re
import sys

TYPES = {n: 'std::%s_t' % n for n in
         ('int8', 'int16', 'int32', 'int64', 'uint8', 'uint16', 'uint32', 'uint64')}


def cxx_type(text):
    m = re.fullmatch(r'wide(\d+)', text)
    if m:
        return 'TWideText<%s>' % m.group(1)
    return TYPES.get(text, text.replace('~', ' '))


def fail(path, number, why):
    sys.exit('%s:%d: %s' % (path, number, why))


def generate(path):
    out = []
    record = None  # (name, size, asserts)

    def close():
        nonlocal record
        if record:
            name, size, offsets = record
            out.append('};')
            if size != '-':
                out.append('static_assert(sizeof(%s) == %s);' % (name, size))
            for field, at in offsets:
                out.append('static_assert(offsetof(%s, %s) == %s);' % (name, field, at))
            record = None

    for number, line in enumerate(open(path, encoding='utf-8').read().split('\n'), 1):
        if line.startswith('#'):
            continue
        if record and line.startswith('  '):
            body = line.strip()
            if body.startswith('//'):
                out.append('    ' + body)
                continue
            m = re.fullmatch(r'(\S+)\s+(\S+)(?:\s+@(\d+))?(?:\s+//\s?(.*))?', body)
            if not m:
                fail(path, number, 'bad field line')
            names, typ, at, comment = m.groups()
            decl = '    %s %s;' % (cxx_type(typ), ', '.join(names.split(',')))
            if comment:
                decl += ' // ' + comment
            out.append(decl)
            if at:
                record[2].append((re.sub(r'\[.*', '', names.split(',')[0]), at))
            continue
        close()
        if line.startswith('record '):
            parts = line.split()
            if len(parts) != 3:
                fail(path, number, 'record NAME SIZE expected')
            record = (parts[1], parts[2], [])
            out.append('struct %s {' % parts[1])
        elif line.startswith('section '):
            title = line[len('section '):]
            out.append('// ' + '-' * max(3, 76 - len(title)) + ' ' + title)
        elif line.startswith('verbatim '):
            out.append(line[len('verbatim '):])
        elif line.startswith('//') or not line.strip():
            out.append(line)
        else:
            fail(path, number, 'unknown line')
    close()
    while out and not out[-1]:
        out.pop()
    return out


def main():
    source, target = sys.argv[1], sys.argv[2]
    body = generate(source)
    text = ['// Generated from data/Records.txt by gen_records.py: edit those.', '#pragma once', '',
            '// Included by common/Records.h, after TWideText.', 'namespace zd {', '', '#pragma pack(push, 1)',
            ''] + body + ['', '#pragma pack(pop)', '', '} // namespace zd', '']
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, 'w', encoding='utf-8') as f:
        f.write('\n'.join(text))


if __name__ == '__main__':
    main()
