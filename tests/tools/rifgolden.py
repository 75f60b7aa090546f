#!/usr/bin/env python3
"""Golden Rif bodies for a sample of records and server calls, written from
the format's description alone (big-endian values; a string is id 9, a
count of UTF-16 units and the units; a record is its id, version 1 and its
fields in wire order; an array is minus the element id, a count and the
elements; a request is 00, the method id, FF FF FF F6, the parameter count
and each parameter as a full object).

Prints one line per sample: NAME HEX (bytes as upper-case pairs, blank
separated)."""
import struct

def i32(v): return struct.pack('>i', v)
def i64(v): return struct.pack('>q', v)
def f64(v): return struct.pack('>d', v)
def boolean(v): return b'\x01' if v else b'\x00'
def string(t):
    units = t.encode('utf-16-be')
    return i32(9) + i32(len(units) // 2) + units
NULL = i32(0)

def wire_order(text):
    """'1 integer; 2 string; 3-12 integer' -> [(1, 'integer'), (2, 'string'), ...]"""
    out = []
    for part in text.split(';'):
        num, kind = part.strip().split(' ', 1)
        a, _, b = num.partition('-')
        for n in range(int(a), int(b or a) + 1):
            out.append((n, kind.strip()))
    return out

ORDER7 = wire_order('1 integer; 2 string; 3-12 integer; 13-15 double; 16 long; 17-19 integer; 20-21 long; '
                    '22 integer; 23-25 string; 26 boolean; 27-28 integer; 29-31 double; 32 long; 33 Order7Array; '
                    '34-35 integer; 36 OrderActionArray; 37 ExecutionReport2Array; 38-40 integer')
EXEC2 = wire_order('1 integer; 2 string; 3-4 integer; 5 double; 6-8 integer; 9-10 long; 11-12 integer')
POSITION = wire_order('1-5 integer; 6 string; 13 boolean; 7-9 double; 10 integer; 11-12 long')
FORWARD = wire_order('1-2 integer; 3 long; 5 double; 4 double; 6 long')
ARRAYS = {'Order7Array': 226, 'OrderActionArray': 219, 'ExecutionReport2Array': 218}

def array(elem_id, elements):
    return i32(-elem_id) + i32(len(elements)) + b''.join(elements)

def default(kind):
    return {'integer': i32(0), 'long': i64(0), 'double': f64(0.0), 'boolean': boolean(False),
            'string': string('')}.get(kind) or array(ARRAYS[kind], [])

def record(type_id, order, values):
    body = i32(type_id) + i32(1)
    for n, kind in order:
        v = values.get(n)
        if v is None:
            body += default(kind)
        elif isinstance(v, bytes):
            body += v
        else:
            body += {'integer': i32, 'long': i64, 'double': f64, 'boolean': boolean, 'string': string}[kind](v)
    return body

def request(method_id, params):
    return b'\x00' + i32(method_id) + i32(-10) + i32(len(params)) + b''.join(params)

def full_int(v): return i32(5) + i32(v)
def full_long(v): return i32(6) + i64(v)
def full_double(v): return i32(8) + f64(v)
def full_bool(v): return i32(1) + boolean(v)

def samples():
    nested = record(226, ORDER7, {1: 2, 2: 'S'})
    report = record(218, EXEC2, {1: 3, 2: 'r', 5: -0.5, 9: 1 << 40})
    order = record(226, ORDER7, {1: 11, 2: 'B', 9: 5, 13: 1.25, 16: -2, 23: 'id', 26: True, 31: 2.5,
                                 33: array(226, [nested]), 37: array(218, [report, NULL]), 40: -7})
    yield 'order7', order
    yield 'position', record(103, POSITION, {1: 1, 6: 'EUR', 13: True, 9: 9.75, 12: 12})
    yield 'forwardpoint', record(200, FORWARD, {4: 1.0, 5: 2.0, 6: 6})
    yield 'businesserror7', record(101, [(1, 'integer')], {1: 7})
    yield 'stringarray', array(9, [string('AB'), NULL, string('')])
    yield 'AcceptOrder', request(9, [full_int(1), full_int(2), full_int(3), full_int(4), full_double(1.5),
                                     full_int(6)])
    yield 'CancelRfq', request(18, [full_int(3), full_int(77)])
    yield 'OTListCounterparties', request(63, [full_long(1)])
    yield 'ListAvailableForwardPoints', request(230, [full_int(9), full_int(7), full_int(1)])
    yield 'IssueOrder4', request(258, [full_int(4), order, array(240, [])])
    yield 'SearchUserAccountIDs', request(256, [full_int(3), array(5, [i32(6), i32(1)]),
                                                i32(-10) + i32(2) + full_bool(True) + full_int(12)])
    yield 'Login4', request(213, [full_int(241), array(5, [i32(1)]), array(9, [string('u')])])

for name, data in samples():
    print(name, ' '.join('%02X' % b for b in data))
