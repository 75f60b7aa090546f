#!/usr/bin/env python3
"""Decodes sealed frames of the gateway's message format, independently of the C++
code: it knows only the frame layout and the field dictionaries (CSV files).

  wyvdecode.py FRAMES DICTIONARY.csv [DICTIONARY.csv ...]

FRAMES holds sealed frames back to back. For each frame it prints a header line,
then one line per field, nested fields with their path:

  frame type=151 seq=4 flags=0x02 length=80 checksum=ok
  Address = "USER.AUTH.USR"
  ClientRoute[0].RemoteAddr = 2130706433

Fixed values print as unsigned little-endian numbers (16-byte values as hex),
texts quoted without their NUL, groups and lists as their entries' fields.
A frame that breaks the layout stops the run with a message and status 1.
"""
import csv
import sys


class Bad(Exception):
    pass


def load_dictionary(paths):
    fields = {}
    for path in paths:
        with open(path, newline='', encoding='utf-8') as f:
            for row in csv.DictReader(f):
                fields.setdefault(int(row['id']), (row['name'], row['kind'], int(row['size'])))
    return fields


def fields_of(data, start, end, fields, path, out):
    p = start
    while p < end:
        if end - p < 2:
            raise Bad('truncated field id at %d' % p)
        fid = data[p] | data[p + 1] << 8
        p += 2
        if fid not in fields:
            raise Bad('unknown field id %d at %d' % (fid, p - 2))
        name, kind, size = fields[fid]
        label = path + name
        if kind == 'fixed':
            if end - p < size:
                raise Bad('%s runs past its container' % label)
            value = data[p:p + size]
            p += size
            if size == 16:
                out.append('%s = %s' % (label, value.hex().upper()))
            else:
                out.append('%s = %d' % (label, int.from_bytes(value, 'little')))
            continue
        if p >= end:
            raise Bad('%s has no length' % label)
        if data[p] & 0x80:
            n, p = data[p] & 0x7F, p + 1
        else:
            if end - p < 2:
                raise Bad('%s has a truncated length' % label)
            n, p = data[p] << 8 | data[p + 1], p + 2
        if end - p < n:
            raise Bad('%s runs past its container' % label)
        if kind == 'var':
            if n == 0 or data[p + n - 1] != 0:
                raise Bad('%s has no terminating NUL' % label)
            out.append('%s = "%s"' % (label, data[p:p + n - 1].decode('latin-1')))
        elif kind == 'group':
            fields_of(data, p, p + n, fields, label + '.', out)
        elif kind == 'list':
            q, index = p, 0
            while q < p + n:
                if p + n - q < 2:
                    raise Bad('%s entry %d has a truncated length' % (label, index))
                m = data[q] << 8 | data[q + 1]
                if p + n - (q + 2) < m:
                    raise Bad('%s entry %d runs past its list' % (label, index))
                fields_of(data, q + 2, q + 2 + m, fields, '%s[%d].' % (label, index), out)
                q += 2 + m
                index += 1
            if index == 0:
                out.append('%s = empty list' % label)
        p += n


def decode(data, fields):
    out = []
    p = 0
    while p < len(data):
        if len(data) - p < 12 or data[p] != 0x99:
            raise Bad('no frame at %d' % p)
        length = data[p + 2] | data[p + 3] << 8
        frame = data[p:p + length]
        if len(frame) != length or length < 12:
            raise Bad('frame at %d is cut short' % p)
        x = 0
        for b in frame[5:length - 1]:
            x ^= b
        checksum = 'ok' if (x or 1) == frame[-1] else 'bad'
        out.append('frame type=%d seq=%d flags=0x%02x length=%d checksum=%s' % (
            frame[5] | frame[6] << 8, int.from_bytes(frame[7:11], 'little'), frame[4], length, checksum))
        fields_of(frame, 11, length - 1, fields, '', out)
        p += length
    return out


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    with open(sys.argv[1], 'rb') as f:
        data = f.read()
    try:
        print('\n'.join(decode(data, load_dictionary(sys.argv[2:]))))
    except Bad as e:
        sys.exit('wyvdecode: %s' % e)


if __name__ == '__main__':
    main()
