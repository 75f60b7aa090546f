#!/usr/bin/env python3
"""Writes, from the catalogue data, a round-trip case for every message class of the
given class tables, and a fuzz walker over the classes that carry records.

  gen_class_cases.py --data DIR --tables main_market --test OUT.cpp --fuzz OUT.cpp

Each class gets four cases: no field at all; every field (its base classes' too) at
zero with empty texts and empty lists; every field at its type's largest value with
the longest texts and two entries per list that the body capacity holds; and every
field at its smallest value with one-character texts and one entry per list. A case
builds the message with the typed setters, seals it, copies the frame into a buffer
of its own, reads every value back through the typed getters and compares the dump
line for line with the text the data says. The frames and what the independent
decoder must print for them are collected for one decoder run.

The expected texts are worked out here from the data (labels, value kinds, record
nesting), not by the C++ code under test.
"""
import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'src', 'da', 'message', 'gen'))
from catalogue import Family, ValueTypes, resolve, shape  # noqa: E402

ADDRESS = 'A.B.C'
TRANSACTION = 7
# Base fields a frame may carry besides the class's own: Address, TransactionId,
# ResultCode, and a margin for the OriginalTransactionId of a reply.
BASE_BYTES = (2 + 1 + len(ADDRESS) + 1) + 6 + 3 + 6
LONGEST_TEXT = 200

LIMITS = {
    'flag': (False, True, True),
    'char': (0, 255, 1),
    'char4': (0, 255, 1),
    'u16': (0, 65535, 1),
    'i16': (0, 32767, -32768),
    'u32': (0, 4294967295, 1),
    'i32': (0, 2147483647, -2147483648),
    'u64': (0, 18446744073709551615, 1),
    'i64': (0, 9223372036854775807, -9223372036854775808),
    'time': (0, 2147483647, -2147483648),
    'f32': (0.0, 3.4028234663852886e+38, -3.4028234663852886e+38),
}
SIZES = {'flag': 1, 'char': 1, 'char4': 4, 'u16': 2, 'i16': 2, 'u32': 4, 'i32': 4, 'u64': 8, 'i64': 8, 'time': 4, 'f32': 4}
VARIANTS = ('zero', 'largest', 'smallest')


def cpp_literal(s):
    out = []
    for ch in s:
        o = ord(ch)
        if ch == '\\':
            out.append('\\\\')
        elif ch == '"':
            out.append('\\"')
        elif ch == '\r':
            out.append('\\r')
        elif ch == '\n':
            out.append('\\n')
        elif 32 <= o < 127:
            out.append(ch)
        else:
            out.append('\\%03o' % o)
    return '"' + ''.join(out) + '"'


def cpp_value(kind, v):
    if kind == 'flag':
        return 'true' if v else 'false'
    if kind == 'f32':
        if v == 0:
            return '0.0f'
        return ('-' if v < 0 else '') + 'std::numeric_limits<float>::max()'
    if kind == 'time':
        return 'TTime(%s)' % cpp_int('i32', v)
    return '%s(%s)' % ({'char': 'uint8_t', 'char4': 'uint8_t', 'u16': 'uint16_t', 'i16': 'int16_t', 'u32': 'uint32_t', 'i32': 'int32_t',
                        'u64': 'uint64_t', 'i64': 'int64_t'}[kind], cpp_int(kind, v))


def cpp_int(kind, v):
    if v == -2147483648:
        return '-2147483647 - 1'
    if v == -9223372036854775808:
        return '-9223372036854775807LL - 1'
    if v == -32768:
        return '-32768'
    if kind == 'u64':
        return '%dULL' % v
    if kind == 'i64':
        return '%dLL' % v
    if kind == 'u32':
        return '%dU' % v
    return str(v)


def dump_value(kind, v):
    if kind == 'flag':
        return '1' if v else '0'
    if kind in ('char', 'char4'):
        return chr(v) if 0x20 <= v < 0x7F else '\\x%02x' % v  # what is not text shows as \xNN
    if kind == 'f32':
        return '%g' % v
    return str(v)


def wire_value(kind, v):
    """The value as the decoder prints it: the little-endian bytes read unsigned."""
    if kind == 'f32':
        return str(struct.unpack('<I', struct.pack('<f', v))[0])
    if kind == 'flag':
        return '1' if v else '0'
    return str(v % (1 << (8 * SIZES[kind])))


class Plan:
    """One case of one class: the values, text length and entry count."""

    def __init__(self, variant, text, entries):
        self.variant, self.text, self.entries = variant, text, entries

    def number(self, kind):
        return LIMITS[kind][VARIANTS.index(self.variant)]

    def string(self, index):
        if self.variant == 'smallest':
            return chr(ord('a') + index)
        return chr(ord('a') + index) * self.text


def length_prefix(n):
    return 1 if n < 128 else 2


class Gen:
    def __init__(self, family, tables):
        self.family = family
        self.by_id = {}
        for fam in (family.base, family):
            for f in fam.fields:
                self.by_id.setdefault(f['id'], f['name'])
        self.classes = []
        for t in tables:
            for name in family.class_order:
                c = family.classes[name]
                if c['where'].startswith(os.path.join(family.data, t)) and c['kind'] == 'message':
                    self.classes.append(name)
            # classes of earlier tables whose fields this table lists
            for name in family.class_order:
                c = family.classes[name]
                if c['kind'] == 'message' and name not in self.classes and any(
                        f['where'].startswith(os.path.join(family.data, t)) for f in family.class_fields[name]):
                    self.classes.append(name)
        self.counter = 0
        self.reached = set()

    def var(self, stem):
        self.counter += 1
        return '%s%d' % (stem, self.counter)

    # ---- the fields of a class, its base classes' first
    def chain(self, name):
        c = self.family.classes[name]
        out = []
        while c is not None and c['family'] is self.family:
            out.insert(0, c)
            c = c['base_class']
        return out

    def all_fields(self, name):
        return [f for c in self.chain(name) for f in self.family.class_fields[c['name']]]

    def record(self, f):
        return self.family.find_class(f['record'])

    def entry_class(self, f):
        return self.family.find_class(self.record(f)['entry'])

    # ---- sizes, to fit a case into the body capacity
    def size(self, fields, plan):
        s = 0
        for f in fields:
            k = f['kind']
            if k in SIZES:
                s += 2 + SIZES[k]
            elif k in ('text', 'address'):
                n = (1 if plan.variant == 'smallest' else plan.text) + 1
                s += 2 + length_prefix(n) + n
            elif k == 'group':
                n = self.size(self.family.class_fields[f['record']], plan)
                s += 2 + length_prefix(n) + n
            else:
                e = self.entry_class(f)
                n = plan.entries * (2 + self.size(self.family.class_fields[e['name']], plan))
                s += 2 + length_prefix(n) + n
        return s

    def plan(self, name, variant):
        cap = self.family.classes[name]['capacity'] - BASE_BYTES
        fields = self.all_fields(name)
        if variant == 'zero':
            p = Plan(variant, 0, 0)
        elif variant == 'smallest':
            p = Plan(variant, 1, 1)
        else:
            p = None
            for entries in (2, 1, 0):
                for text in range(LONGEST_TEXT, -1, -1):
                    if self.size(fields, Plan(variant, text, entries)) <= cap:
                        p = Plan(variant, text, entries)
                        break
                if p:
                    break
        if p is None or self.size(fields, p) > cap:
            sys.exit('gen_class_cases: %s cannot hold its fields (%s case) in %d bytes'
                     % (name, variant, self.family.classes[name]['capacity']))
        return p

    # ---- C++: writing, reading back; Python: the dump and the decoder lines
    def write(self, obj, fields, plan, index, L, indent):
        pad = ' ' * indent
        for f in fields:
            k, n = f['kind'], f['name']
            if k in SIZES:
                L.append('%s%s->set%s(%s);' % (pad, obj, n, cpp_value(k, plan.number(k))))
            elif k in ('text', 'address'):
                L.append('%s%s->set%s(%s);' % (pad, obj, n, cpp_literal(plan.string(index))))
            elif k == 'group':
                self.reached.add(f['record'])
                g = self.var('g')
                L.append('%sLSmartPointer<%s> %s = %s->add%s();' % (pad, f['record'], g, obj, n))
                self.write(g, self.family.class_fields[f['record']], plan, index, L, indent)
                L.append('%s%s->closeGroup();' % (pad, g))
            else:
                e = self.entry_class(f)
                self.reached.update((f['record'], e['name']))
                lst = self.var('l')
                L.append('%sLSmartPointer<%s> %s = %s->add%s();' % (pad, f['record'], lst, obj, n))
                for i in range(plan.entries):
                    en = self.var('e')
                    L.append('%s{' % pad)
                    L.append('%s    LSmartPointer<%s> %s = %s->addEntry();' % (pad, e['name'], en, lst))
                    self.write(en, self.family.class_fields[e['name']], plan, i, L, indent + 4)
                    L.append('%s    %s->closeGroup();' % (pad, en))
                    L.append('%s}' % pad)
                L.append('%s%s->closeGroup();' % (pad, lst))

    def read(self, obj, fields, plan, index, L, indent, what):
        pad = ' ' * indent
        for f in fields:
            k, n = f['kind'], f['name']
            at = '<< %s' % cpp_literal(what + n)
            if k == 'f32':
                L.append('%sEXPECT_EQ(%s->get%s(), %s) %s;' % (pad, obj, n, cpp_value(k, plan.number(k)), at))
            elif k in SIZES:
                L.append('%sEXPECT_TRUE(%s->get%s() == %s) %s;' % (pad, obj, n, cpp_value(k, plan.number(k)), at))
            elif k in ('text', 'address'):
                L.append('%sEXPECT_STREQ(%s->get%s(), %s) %s;' % (pad, obj, n, cpp_literal(plan.string(index)), at))
            elif k == 'group':
                g = self.var('g')
                L.append('%sLSmartPointer<%s> %s;' % (pad, f['record'], g))
                L.append('%sASSERT_TRUE(%s->tryGet%s(%s)) %s;' % (pad, obj, n, g, at))
                self.read(g, self.family.class_fields[f['record']], plan, index, L, indent, what + n + '.')
            else:
                e = self.entry_class(f)
                lst = self.var('l')
                L.append('%sLSmartPointer<%s> %s = %s->get%s();' % (pad, f['record'], lst, obj, n))
                for i in range(plan.entries):
                    en = self.var('e')
                    L.append('%s{' % pad)
                    L.append('%s    LSmartPointer<%s> %s = %s->nextEntry();' % (pad, e['name'], en, lst))
                    L.append('%s    ASSERT_TRUE(%s) %s;' % (pad, en, at))
                    self.read(en, self.family.class_fields[e['name']], plan, i, L, indent + 4,
                              '%s%s[%d].' % (what, n, i))
                    L.append('%s}' % pad)
                L.append('%sEXPECT_FALSE(%s->hasMoreEntries()) %s;' % (pad, lst, at))
                L.append('%sEXPECT_FALSE(%s->nextEntry()) %s;' % (pad, lst, at))

    def dump_fields(self, fields, plan, index, level):
        ind = '  ' * (level + 1)
        out = ''
        for f in fields:
            if f['dump'] == 'hidden':
                continue
            k = f['kind']
            label = ind + (f['label'] or f['name']) + ': '
            if f['dump'] == 'masked':
                out += label + '********\r\n'
            elif k in SIZES:
                out += label + dump_value(k, plan.number(k)) + '\r\n'
            elif k in ('text', 'address'):
                out += label + plan.string(index) + '\r\n'
            elif k == 'group':
                out += label + self.dump_item(self.record(f), plan, index, level + 1)
            else:
                e = self.entry_class(f)
                out += label + '  ' * (level + 2) + 'List:\r\n'
                for i in range(plan.entries):
                    out += self.dump_item(e, plan, i, level + 1)
        return out

    def dump_item(self, c, plan, index, level):
        return ('  ' * (level + 1) + 'Group: ' + c['record_name'] + '\r\n' +
                self.dump_fields(self.family.class_fields[c['name']], plan, index, level))

    def decoded(self, fields, plan, index, path, out):
        for f in fields:
            k = f['kind']
            label = path + self.by_id[f['id']]
            if k in SIZES:
                out.append('%s = %s' % (label, wire_value(k, plan.number(k))))
            elif k in ('text', 'address'):
                out.append('%s = "%s"' % (label, plan.string(index)))
            elif k == 'group':
                self.decoded(self.family.class_fields[f['record']], plan, index, label + '.', out)
            else:
                e = self.entry_class(f)
                for i in range(plan.entries):
                    self.decoded(self.family.class_fields[e['name']], plan, i, '%s[%d].' % (label, i), out)
                if plan.entries == 0:
                    out.append('%s = empty list' % label)

    # ---- one class
    def kind_of(self, name):
        """request, response or event, by the catalogue parents."""
        seen, todo = set(), [self.family.classes[name]['type_id']]
        while todo:
            t = todo.pop()
            if t in seen:
                continue
            seen.add(t)
            todo += self.family.find_type(t)['parents']
        return 'response' if 4 in seen else 'request' if 3 in seen else 'event'

    def case(self, name):
        c = self.family.classes[name]
        chain = self.chain(name)
        root = chain[0]
        base = root['base'] if root['base_class'] is None else root['base']
        if self.family.find_class(base) is not None and self.family.find_class(base)['family'] is not self.family:
            base = '::wyv::' + base
        kind = self.kind_of(name)
        if shape(c) == 'response':
            create = '%s::createFromAddressText(%d, "%s", 1, 3)' % (name, TRANSACTION, ADDRESS)
        else:
            create = '%s::createFromAddressText("%s", 3)' % (name, ADDRESS)
        L = ['void case%s(CCaseRun& run)' % name[1:], '{']
        fields = self.all_fields(name)
        # no field at all
        L += ['    {',
              '        LMessagePtr<%s> m(%s);' % (name, create)]
        for f in fields:
            L.append('        EXPECT_FALSE(m->has%s()) << "%s";' % (f['name'], f['name']))
        tail = ''.join(' %s\r\n' % k['name'][1:] for k in chain)
        L += ['        EXPECT_EQ(m->dump(0), static_cast<const %s&>(*m).dump(0) + text(%s));' % (base, cpp_literal(tail)),
              '    }']
        for variant in VARIANTS:
            plan = self.plan(name, variant)
            L += ['    {', '        SCOPED_TRACE("%s");' % variant,
                  '        LMessagePtr<%s> m(%s);' % (name, create)]
            self.write('m', fields, plan, 0, L, 8)
            L += ['        m->seal();',
                  '        ASSERT_TRUE(isValidMessage(m->bytes()));',
                  '        std::vector<uint8_t> frame(m->bytes(), m->bytes() + m->getLength());',
                  '        const auto* r = reinterpret_cast<const %s*>(frame.data());' % name,
                  '        EXPECT_EQ(r->getTypeId(), %d);' % c['type_id']]
            self.read('r', fields, plan, 0, L, 8, '')
            text = ''
            for k in chain:
                text += ' %s\r\n' % k['name'][1:] + self.dump_fields(self.family.class_fields[k['name']], plan, 0, 0)
            L.append('        EXPECT_EQ(r->dump(0), static_cast<const %s&>(*r).dump(0) + text(%s));' % (base, cpp_literal(text)))
            head = ['Address = "%s"' % ADDRESS]
            lines = []
            self.decoded(fields, plan, 0, '', lines)
            body = cpp_literal(''.join(x + '\n' for x in lines))
            if kind == 'response':
                base_lines = cpp_literal(head[0] + '\nTransactionId = %d\nResultCode = 1\n' % TRANSACTION)
            elif kind == 'request':
                base_lines = ('%s + std::to_string(r->getTransactionId()) + "\\n"'
                              % cpp_literal(head[0] + '\nTransactionId = '))
            else:
                base_lines = cpp_literal(head[0] + '\n')
            L.append('        run.frame(*r, std::string(%s) + %s);' % (base_lines, body))
            if variant == 'largest':
                L.append('        run.seed("%s", *r, %s);' % (name[1:], 'true' if self.carries_records(name) else 'false'))
            L.append('    }')
        L += ['}', '']
        return L

    def carries_records(self, name):
        return any(f['kind'] in ('list', 'group') for f in self.all_fields(name))

    def test_source(self):
        L = ['// Generated by gen_class_cases.py from the catalogue data. Do not edit.',
             '#include "tests/da/ClassCases.h"', '',
             '#include <limits>', '',
             'namespace wyv::test {', '', 'namespace {', '']
        for name in self.classes:
            L += self.case(name)
        L += ['} // namespace', '',
              'const std::vector<CClassCase>& classCases()', '{',
              '    static const std::vector<CClassCase> cases = {']
        L += ['        {"%s", &case%s},' % (n, n[1:]) for n in self.classes]
        L += ['    };', '    return cases;', '}', '', '} // namespace wyv::test', '']
        return '\n'.join(L)

    def fuzz_source(self):
        walked = [n for n in self.classes if self.carries_records(n)]
        L = ['// Generated by gen_class_cases.py from the catalogue data. Do not edit.',
             '// Dumps a frame as each class that carries groups or lists: a dump walks every',
             '// record, nested ones included.',
             '#include "tests/fuzz/message_records/Walk.h"', '',
             'namespace wyv::fuzz {', '',
             'void walkAll(const CWyvMessage* m)', '{']
        L += ['    dumpAs<%s>(m);' % n for n in walked]
        L += ['}', '', '} // namespace wyv::fuzz', '']
        return '\n'.join(L)


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    os.makedirs(os.path.dirname(path) or '.', exist_ok=True)
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--data', required=True)
    ap.add_argument('--tables', nargs='+', required=True, help='class table stems, e.g. main_market')
    ap.add_argument('--test')
    ap.add_argument('--fuzz')
    a = ap.parse_args()
    values = ValueTypes(os.path.join(a.data, 'value_types.csv'))
    system = Family('System', a.data, 'wyv', 'da/message')
    resolve(system, values)
    main_family = Family('Main', a.data, 'wyv', 'da/message', system, os.path.join(a.data, 'response_factories.csv'))
    resolve(main_family, values)
    g = Gen(main_family, a.tables)
    test = g.test_source()
    # Every record class of the tables is reached through some message class.
    for name in main_family.class_order:
        c = main_family.classes[name]
        if c['kind'] != 'message' and any(c['where'].startswith(os.path.join(a.data, t)) for t in a.tables) \
                and name not in g.reached:
            sys.exit('gen_class_cases: no message class carries %s' % name)
    if a.test:
        write_if_changed(a.test, test)
    if a.fuzz:
        write_if_changed(a.fuzz, g.fuzz_source())


if __name__ == '__main__':
    main()
