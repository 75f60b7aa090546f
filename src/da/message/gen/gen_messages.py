#!/usr/bin/env python3
"""Generates a message family's C++ from its catalogue data.

From the family's type catalogue, field dictionary and class tables (CSV, see
src/da/message/data/README.md) it writes:

  <prefix>/<Class>.h               one header per typed message, item and list class
  <prefix>/<Family>Messages.h      includes every class header of the family
  <prefix>/<Family>Catalogue.h/.cpp  the field and type registration of the family
  <prefix>/<Family>Classes<N>.cpp  factories and dumps, a few dozen classes a file

A family may build on a base family (the system family): its field names,
types and classes are looked up there first, as the registries do at run time.
Everything the tables claim is checked (ids, kinds, sizes, parents,
capacities, records); a bad table stops the build with a message naming the row.

  gen_messages.py --family System --data DIR [--base-data DIR ...] --out DIR
  gen_messages.py ... --list     prints the files it would write, one a line
"""
import argparse
import csv
import os
import sys

CHUNK = 24  # classes per generated source file

# Value kinds: C++ type, value size, dump style and size.
VALUES = {
    'flag': ('bool', 1, 'Flag', 1),
    'char': ('uint8_t', 1, 'Char', 1),
    'u16': ('uint16_t', 2, 'Unsigned', 2),
    'i16': ('int16_t', 2, 'Signed', 2),
    'u32': ('uint32_t', 4, 'Unsigned', 4),
    'i32': ('int32_t', 4, 'Signed', 4),
    'u64': ('uint64_t', 8, 'Unsigned', 8),
    'i64': ('int64_t', 8, 'Signed', 8),
    'f32': ('float', 4, 'Float', 4),
    'time': ('TTime', 4, 'Signed', 4),
    'shortdate': ('CShortDate', 4, 'Signed', 4),
    'sessionid': ('TSessionId', 8, 'Unsigned', 8),
    'md5': ('TUserMD5Hash', 16, 'Hex', 16),
    'type': ('const CMessageTypeDef&', 2, 'Unsigned', 2),
    'text': ('const char*', 0, 'Text', 0),
    'address': ('const char*', 0, 'Text', 0),
    'list': (None, 0, 'Record', 0),
    'group': (None, 0, 'Record', 0),
}
DEFAULT_BY_SIZE = {1: 'char', 2: 'u16', 4: 'u32', 8: 'u64', 16: 'md5'}
BY_REFERENCE = {'sessionid', 'md5'}
ALL_ACCESSORS = ('has', 'get', 'set', 'tryGet')

# Constructor layers of the kinds, by catalogue id: base class, factory shape,
# the layer's address, text and reply initialisers.
LAYERS = {
    1: ('CWyvMessage', 'addressed', 'CWyvMessage::init', 'CWyvMessage::initText', None),
    2: ('CEventMessage', 'addressed', 'CEventMessage::init', 'CEventMessage::initText', None),
    3: ('CRequestMessage', 'addressed', 'CRequestMessage::init', 'CRequestMessage::initText', None),
    5: ('CQueryRequest', 'addressed', 'CRequestMessage::init', 'CRequestMessage::initText', None),
    6: ('CActionRequest', 'addressed', 'CRequestMessage::init', 'CRequestMessage::initText', None),
    9: ('CSubscription', 'addressed', 'CSubscription::initFromAddress', 'CSubscription::initFromAddressText',
        None),
    4: ('CResponseMessage', 'response', 'CResponseMessage::init', 'CResponseMessage::initText',
        'CResponseMessage::initForRequest'),
    7: ('CQueryResponse', 'response', 'CQueryResponse::construct', 'CQueryResponse::construct',
        'CQueryResponse::constructReply'),
    8: ('CActionResponse', 'response', 'CResponseMessage::init', 'CResponseMessage::initText',
        'CResponseMessage::initForRequest'),
}


class DataError(Exception):
    pass


def fail(where, text):
    raise DataError('%s: %s' % (where, text))


def read_csv(path):
    with open(path, newline='', encoding='utf-8') as f:
        return [(i + 2, row) for i, row in enumerate(csv.DictReader(f))]


def ident(s, where):
    if not s.isidentifier():
        fail(where, 'not an identifier: %r' % s)
    return s


# ---- one family's data ---------------------------------------------------------------------

class Family:
    def __init__(self, name, data, namespace, prefix, base=None, factories=None):
        self.name = name
        self.key = name.lower()
        self.namespace = namespace
        self.prefix = prefix
        self.base = base
        self.data = data
        self.factories = factories or self.path('response_factories.csv')
        self.fields = []          # (name, type_name, id, kind, size) in registration order
        self.field_by_name = {}   # first registration of a name
        self.types = []           # dicts in registration order
        self.type_by_id = {}      # first registration of an id
        self.classes = {}         # name -> dict
        self.class_order = []
        self.class_fields = {}    # class -> [dict]
        self.factory_capacity = {}  # response type id -> capacity
        self.factory_confidential = {}  # response type id -> sets the confidential mark
        self.load()

    def path(self, leaf):
        return os.path.join(self.data, self.key + '_' + leaf)

    # lookups that see the base family first, as the run-time registries do
    def find_field(self, name):
        if self.base and name in self.base.field_by_name:
            return self.base.field_by_name[name]
        return self.field_by_name.get(name)

    def find_type(self, tid):
        if self.base and tid in self.base.type_by_id:
            return self.base.type_by_id[tid]
        return self.type_by_id.get(tid)

    def find_class(self, name):
        if name in self.classes:
            return self.classes[name]
        if self.base:
            return self.base.find_class(name)
        return None

    def load(self):
        for line, r in read_csv(self.path('fields.csv')):
            where = '%s line %d' % (self.path('fields.csv'), line)
            kind, size = r['kind'], int(r['size'])
            if kind not in ('fixed', 'var', 'list', 'group'):
                fail(where, 'unknown kind %r' % kind)
            if (kind == 'fixed') != (size in (1, 2, 4, 8, 16)) or (kind != 'fixed' and size != 0):
                fail(where, 'size %d does not suit kind %s' % (size, kind))
            f = dict(name=ident(r['name'], where), type_name=r['type_name'], id=int(r['id']), kind=kind, size=size)
            self.fields.append(f)
            self.field_by_name.setdefault(f['name'], f)

        for line, r in read_csv(self.path('types.csv')):
            where = '%s line %d' % (self.path('types.csv'), line)
            tid = int(r['id'])
            parents = [int(p) for p in r['parents'].split()]
            if len(parents) > 5:
                fail(where, 'more than five parents')
            if 'related' in r:
                # '-' files nothing, '0' files NoMessage
                related, response = r['related'], r['response']
            else:
                # '-' files NoMessage, 'n/a' files nothing (the row files a factory)
                related = '0' if r['update_type'] == '-' else r['update_type']
                response = {'-': '0', 'n/a': '-'}.get(r['response_type'], r['response_type'])
            factory = r['response_factory'] == 'yes'
            if tid != 0 and (related == '-' or (response == '-') != factory):
                fail(where, 'relations do not suit the row (related %s, response %s, factory %s)'
                     % (related, response, factory))
            for ref in parents + [int(x) for x in (related, response) if x not in ('-',)]:
                if ref != 0 and self.find_type(ref) is None:
                    fail(where, 'type %d names %d, which no earlier row registers' % (tid, ref))
            t = dict(id=tid, name=ident(r['name'], where), parents=parents,
                     related=0 if related == '-' else int(related),
                     response=0 if response == '-' else int(response), factory=factory)
            self.types.append(t)
            self.type_by_id.setdefault(tid, t)
            if factory and r.get('body_capacity'):
                self.factory_capacity[tid] = int(r['body_capacity'])

        factories = self.factories
        if os.path.exists(factories):
            for line, r in read_csv(factories):
                self.factory_capacity[int(r['type_id'])] = int(r['body_capacity'])
                self.factory_confidential[int(r['type_id'])] = r['header_flag_0x80'] == 'yes'

        if not os.path.exists(self.path('classes.csv')):
            return
        for line, r in read_csv(self.path('classes.csv')):
            where = '%s line %d' % (self.path('classes.csv'), line)
            c = dict(name=ident(r['class'], where), kind=r['kind'], where=where, family=self)
            if c['name'] in self.classes or (self.base and self.base.find_class(c['name'])):
                fail(where, 'class %s defined twice' % c['name'])
            if c['kind'] == 'message':
                c['type_id'] = int(r['type_id'])
                c['parent'] = r['parent']
                c['capacity'] = int(r['capacity'])
                c['confidential'] = r['confidential'] == 'yes'
                c['factories'] = r['factories'] or 'standard'
                c['dump'] = r['dump'] != 'no'
                if c['factories'] not in ('standard', 'unsequenced'):
                    fail(where, 'unknown factories %r' % c['factories'])
            elif c['kind'] == 'item':
                c['record_name'] = r['record_name'] or c['name'][1:]
                c['dump'] = True
            elif c['kind'] == 'list':
                c['entry'] = r['entry']
                c['dump'] = True
            else:
                fail(where, 'unknown kind %r' % c['kind'])
            self.classes[c['name']] = c
            self.class_order.append(c['name'])
            self.class_fields[c['name']] = []

        for line, r in read_csv(self.path('class_fields.csv')):
            where = '%s line %d' % (self.path('class_fields.csv'), line)
            cls = r['class']
            if cls not in self.classes:
                fail(where, 'no class %s' % cls)
            self.class_fields[cls].append(dict(where=where, name=ident(r['field'], where), id=int(r['id']),
                                               value=r['value'], accessors=r['accessors'], label=r['label']))


class ValueTypes:
    def __init__(self, path):
        self.special = {}
        for line, r in read_csv(path):
            if r['value'] not in VALUES or r['dump'] not in ('', 'masked', 'hidden'):
                fail('%s line %d' % (path, line), 'bad value type row')
            self.special[r['type_name']] = (r['value'], r['dump'])

    def resolve(self, d):
        if d['kind'] in ('list', 'group'):
            return d['kind'], ''
        if d['type_name'] in self.special:
            return self.special[d['type_name']]
        if d['kind'] == 'var':
            return 'text', ''
        return DEFAULT_BY_SIZE[d['size']], ''


# ---- checks and resolution ---------------------------------------------------------------------

def resolve(family, values):
    for cname in family.class_order:
        c = family.classes[cname]
        where = c['where']
        if c['kind'] == 'message':
            t = family.type_by_id.get(c['type_id'])
            if t is None or t['name'] != cname[1:]:
                fail(where, '%s is not the name of type %d' % (cname, c['type_id']))
            if not t['parents']:
                fail(where, 'type %d has no parent to build on' % c['type_id'])
            parent = family.find_type(t['parents'][0])
            if parent['name'] != c['parent']:
                fail(where, 'catalogue parent of %s is %s, not %s' % (cname, parent['name'], c['parent']))
            base_class = family.find_class('C' + parent['name'])
            if base_class is not None:
                if base_class['kind'] != 'message':
                    fail(where, 'parent class %s is not a message class' % base_class['name'])
                c['base'] = base_class['name']
                c['base_class'] = base_class
            elif parent['id'] in LAYERS:
                c['base'] = LAYERS[parent['id']][0]
                c['base_class'] = None
                c['layer'] = LAYERS[parent['id']]
            else:
                fail(where, 'no class or kind layer for parent %s' % parent['name'])
            if t['factory']:
                cap = family.factory_capacity.get(c['type_id'])
                if cap is not None and cap != c['capacity']:
                    fail(where, 'capacity %d differs from the factory capacity %d' % (c['capacity'], cap))
                mark = family.factory_confidential.get(c['type_id'])
                if mark is not None and mark != c['confidential']:
                    fail(where, 'confidential mark differs from the factory table')
            if c['factories'] == 'unsequenced' and c.get('layer', (None, None))[0] != 'CWyvMessage':
                fail(where, 'only direct children of the generic message have unsequenced factories')
        elif c['kind'] == 'list':
            entry = family.find_class(c['entry'])
            if entry is None or entry['kind'] != 'item':
                fail(where, 'entry %s of %s is no item class' % (c['entry'], cname))

        for f in family.class_fields[cname]:
            fw = f['where']
            d = family.find_field(f['name'])
            if d is None:
                fail(fw, 'no field named %s' % f['name'])
            if d['id'] != f['id']:
                fail(fw, 'field %s has id %d, not %d' % (f['name'], d['id'], f['id']))
            value, dump = values.resolve(d)
            if f['value']:
                if f['value'] not in VALUES:
                    fail(fw, 'unknown value kind %s' % f['value'])
                value = f['value']
            size = VALUES[value][1]
            if d['kind'] == 'fixed' and size != d['size']:
                fail(fw, '%s holds %d bytes, value kind %s %d' % (f['name'], d['size'], value, size))
            if d['kind'] != 'fixed' and value not in ('text', 'address', 'list', 'group'):
                fail(fw, 'value kind %s does not suit a %s field' % (value, d['kind']))
            if value in ('list', 'group') and value != d['kind']:
                fail(fw, 'value kind %s on a %s field' % (value, d['kind']))
            f['kind'] = value
            f['dump'] = dump
            f['accessor_set'] = f['accessors'].split() if f['accessors'] else list(ALL_ACCESSORS)
            for a in f['accessor_set']:
                if a not in ALL_ACCESSORS:
                    fail(fw, 'unknown accessor %s' % a)
            if value in ('list', 'group'):
                rec = family.find_class('C' + d['type_name'])
                want = 'list' if value == 'list' else 'item'
                if rec is None or rec['kind'] != want:
                    fail(fw, 'record class C%s of %s is no %s class' % (d['type_name'], f['name'], want))
                f['record'] = rec['name']
            if c['kind'] == 'list':
                fail(fw, 'list classes have no fields')

    for t in family.types:
        if t['factory']:
            c = family.find_class('C' + t['name'])
            if c is None or c['kind'] != 'message' or shape(c) != 'response':
                fail(family.path('types.csv'), 'type %d files a factory but has no response class' % t['id'])


def shape(c):
    if c['factories'] == 'unsequenced':
        return 'unsequenced'
    if c['base_class'] is not None:
        return shape(c['base_class'])
    return c['layer'][1]


def dependencies(c):
    """Classes whose headers this class's header needs."""
    deps = []
    if c['kind'] == 'message' and c['base_class'] is not None:
        deps.append(c['base'])
    if c['kind'] == 'list':
        deps.append(c['entry'])
    for f in c['family'].class_fields[c['name']]:
        if 'record' in f:
            deps.append(f['record'])
    return deps


def header_of(family, cname):
    c = family.find_class(cname)
    return '%s/%s.h' % (c['family'].prefix, cname)


def qualified(family, cname):
    c = family.find_class(cname)
    if c['family'] is family:
        return cname
    return '::%s::%s' % (c['family'].namespace, cname)


# ---- emitters --------------------------------------------------------------------------------

GENERATED = '// Generated from the message catalogue data by gen_messages.py. Do not edit.\n'


def open_namespace(ns):
    return 'namespace %s {\n' % ns


def accessors(f, cls_family):
    name, fid, kind, acc = f['name'], f['id'], f['kind'], f['accessor_set']
    out = []
    if 'has' in acc:
        out.append('    bool has%s() const { return hasField(%d); }' % (name, fid))
    if kind in ('list', 'group'):
        rec = qualified(cls_family, f['record'])
        if 'set' in acc:
            out.append('    LSmartPointer<%s> add%s() { return field::addRecord<%s>(*this, %d); }' % (rec, name, rec, fid))
        if 'get' in acc:
            out.append('    LSmartPointer<%s> get%s() const { return field::getRecord<%s>(*this, %d); }'
                       % (rec, name, rec, fid))
        if 'tryGet' in acc:
            out.append('    bool tryGet%s(LSmartPointer<%s>& value) const { return field::tryGetRecord(*this, %d, value); }'
                       % (name, rec, fid))
    elif kind == 'type':
        if 'get' in acc:
            out.append('    const CMessageTypeDef& get%s() const { return field::getType(*this, %d); }' % (name, fid))
        if 'set' in acc:
            out.append('    void set%s(const CMessageTypeDef& value) { field::setType(*this, %d, value); }' % (name, fid))
        if 'tryGet' in acc:
            out.append('    bool tryGet%s(const CMessageTypeDef*& value) const { return field::tryGetType(*this, %d, value); }'
                       % (name, fid))
    elif kind == 'address':
        if 'get' in acc:
            out.append('    template <typename Address = CAddress>')
            out.append('    LSmartPointer<Address> get%s() const { return field::getAddress<Address>(*this, %d); }'
                       % (name, fid))
        if 'set' in acc:
            out.append('    void set%s(const char* value) { field::set<const char*>(*this, %d, value); }' % (name, fid))
            out.append('    template <typename Address>')
            out.append('    void set%s(const LSmartPointer<Address>& value) { set%s(value->str().c_str()); }'
                       % (name, name))
        if 'tryGet' in acc:
            out.append('    template <typename Address = CAddress>')
            out.append('    bool tryGet%s(LSmartPointer<Address>& value) const { return field::tryGetAddress(*this, %d, value); }'
                       % (name, fid))
    else:
        cpp = VALUES[kind][0]
        param = 'const %s&' % cpp if kind in BY_REFERENCE else cpp
        if 'get' in acc:
            out.append('    %s get%s() const { return field::get<%s>(*this, %d); }' % (cpp, name, cpp, fid))
        if 'set' in acc:
            out.append('    void set%s(%s value) { field::set<%s>(*this, %d, value); }' % (name, param, cpp, fid))
        if 'tryGet' in acc:
            out.append('    bool tryGet%s(%s& value) const { return field::tryGet(*this, %d, value); }' % (name, cpp, fid))
    return out


def message_factories(c):
    """Declarations (header) of a message class's factories and constructor layers."""
    n, sh = c['name'], shape(c)
    if c['base_class'] is not None:
        init_a, init_t, init_r = ('%s::initFromAddress' % c['base'], '%s::initFromAddressText' % c['base'],
                                  '%s::initResponseTo' % c['base'])
    else:
        init_a, init_t, init_r = c['layer'][2], c['layer'][3], c['layer'][4]
    mark = '\n        setFlags(getFlags() | FLAG_SECURE);' if c['confidential'] else ''
    L = []
    if sh == 'addressed':
        L += [
            '    template <typename Address>',
            '    static WYV_Data_Block* createFromAddress(const LSmartPointer<Address>& address, uint32_t sequenceNumber)',
            '    {',
            '        return buildMessage<%s>(CAPACITY, [&](%s* m) { m->initFromAddress(getType(), address, sequenceNumber); });'
            % (n, n),
            '    }',
            '    static WYV_Data_Block* createFromAddressText(const char* address, uint32_t sequenceNumber);',
            '    template <typename Address>',
            '    void initFromAddress(const CMessageTypeDef& type, const LSmartPointer<Address>& address, uint32_t sequenceNumber)',
            '    {',
            '        %s(type, address, sequenceNumber);%s' % (init_a, mark),
            '    }',
            '    void initFromAddressText(const CMessageTypeDef& type, const char* address, uint32_t sequenceNumber)',
            '    {',
            '        %s(type, address, sequenceNumber);%s' % (init_t, mark),
            '    }',
        ]
    elif sh == 'response':
        L += [
            '    template <typename Address>',
            '    static WYV_Data_Block* createFromAddress(uint32_t transactionId, const LSmartPointer<Address>& address,',
            '                                             uint8_t resultCode, uint32_t sequenceNumber)',
            '    {',
            '        return buildMessage<%s>(CAPACITY, [&](%s* m) {' % (n, n),
            '            m->initFromAddress(getType(), transactionId, address, sequenceNumber, resultCode);',
            '        });',
            '    }',
            '    // Also the empty-response factory the catalogue files for the type.',
            '    static WYV_Data_Block* createFromAddressText(uint32_t transactionId, const char* address, uint8_t resultCode,',
            '                                                 uint32_t sequenceNumber);',
            '    // A reply with the request\'s Address, TransactionId and OriginalTransactionId.',
            '    static WYV_Data_Block* createResponseTo(LMessagePtr<CWyvMessage> request, uint8_t resultCode,',
            '                                            uint32_t sequenceNumber);',
            '    template <typename Address>',
            '    void initFromAddress(const CMessageTypeDef& type, uint32_t transactionId, const LSmartPointer<Address>& address,',
            '                         uint32_t sequenceNumber, uint8_t resultCode)',
            '    {',
            '        %s(type, transactionId, address, sequenceNumber, resultCode);%s' % (init_a, mark),
            '    }',
            '    void initFromAddressText(const CMessageTypeDef& type, uint32_t transactionId, const char* address,',
            '                             uint32_t sequenceNumber, uint8_t resultCode)',
            '    {',
            '        %s(type, transactionId, address, sequenceNumber, resultCode);%s' % (init_t, mark),
            '    }',
            '    void initResponseTo(const CMessageTypeDef& type, const CWyvMessage& request, uint32_t sequenceNumber,',
            '                        uint8_t resultCode)',
            '    {',
            '        %s(type, request, sequenceNumber, resultCode);%s' % (init_r, mark),
            '    }',
        ]
    else:  # unsequenced: no sequence number, no Address unless given
        L += [
            '    static WYV_Data_Block* create();',
            '    template <typename Address>',
            '    static WYV_Data_Block* createFromAddress(const LSmartPointer<Address>& address)',
            '    {',
            '        return buildMessage<%s>(CAPACITY, [&](%s* m) { m->initFromAddress(getType(), address); });' % (n, n),
            '    }',
            '    static WYV_Data_Block* createFromAddressText(const char* address);',
            '    template <typename Address>',
            '    void initFromAddress(const CMessageTypeDef& type, const LSmartPointer<Address>& address)',
            '    {',
            '        CWyvMessage::init(type, address, 0);%s' % mark,
            '    }',
            '    void initFromAddressText(const CMessageTypeDef& type, const char* address)',
            '    {',
            '        CWyvMessage::initText(type, address, 0);%s' % mark,
            '    }',
        ]
    return L


def class_header(family, c):
    n = c['name']
    includes = set()
    for d in dependencies(c):
        includes.add(header_of(family, d))
    includes.add('sys/message/TypedMessage.h')
    L = ['#pragma once', GENERATED.rstrip()]
    L += ['#include "%s"' % h for h in sorted(includes)]
    L += ['', open_namespace(family.namespace).rstrip(), '']
    fields = family.class_fields[n]
    if c['kind'] == 'message':
        base = qualified(family, c['base']) if c['base_class'] is not None else c['base']
        L += ['class %s : public %s {' % (n, base), 'public:',
              '    static constexpr uint16_t TYPE_ID = %d;' % c['type_id'],
              '    static constexpr uint16_t CAPACITY = %d;' % c['capacity'],
              '    static const CMessageTypeDef& getType() { return typeDefinition(TYPE_ID); }', '']
        L += message_factories(c)
    elif c['kind'] == 'item':
        L += ['class %s : public LGroupItem<%s> {' % (n, n), 'public:', '    using LRecord::LRecord;']
    else:
        entry = qualified(family, c['entry'])
        L += ['class %s : public LGroupList<%s, %s> {' % (n, n, entry), 'public:', '    using LGroupList::LGroupList;']
    if fields:
        L.append('')
    for f in fields:
        L += accessors(f, family)
    if c['kind'] != 'list' and c['dump']:
        L += ['', '    std::string dump(int level) const;']
    L += ['};', '']
    if c['kind'] == 'message':
        L.append('static_assert(sizeof(%s) == sizeof(CWyvMessage), "a typed message is its buffer");' % n)
        L.append('')
    L += ['} // namespace %s' % family.namespace, '']
    return '\n'.join(L)


def dump_rows(family, c):
    rows = []
    for f in family.class_fields[c['name']]:
        if f['dump'] == 'hidden':
            continue
        label = (f['label'] or f['name']) + ': '
        if f['dump'] == 'masked':
            style, size = 'Masked', 0
        else:
            style, size = VALUES[f['kind']][2], VALUES[f['kind']][3]
        record = '&dumpRecord<%s>' % qualified(family, f['record']) if 'record' in f else 'nullptr'
        rows.append('        {"%s", %d, EDumpStyle::%s, %d, %s},' % (label, f['id'], style, size, record))
    return rows


def class_source(family, c):
    n = c['name']
    L = []
    if c['kind'] == 'message':
        sh = shape(c)
        if sh == 'addressed':
            L += ['WYV_Data_Block* %s::createFromAddressText(const char* address, uint32_t sequenceNumber)' % n, '{',
                  '    return buildMessage<%s>(CAPACITY, [&](%s* m) { m->initFromAddressText(getType(), address, sequenceNumber); });'
                  % (n, n), '}', '']
        elif sh == 'response':
            L += ['WYV_Data_Block* %s::createFromAddressText(uint32_t transactionId, const char* address, uint8_t resultCode,' % n,
                  '                                             uint32_t sequenceNumber)', '{',
                  '    return buildMessage<%s>(CAPACITY, [&](%s* m) {' % (n, n),
                  '        m->initFromAddressText(getType(), transactionId, address, sequenceNumber, resultCode);',
                  '    });', '}', '',
                  'WYV_Data_Block* %s::createResponseTo(LMessagePtr<CWyvMessage> request, uint8_t resultCode,' % n,
                  '                                        uint32_t sequenceNumber)', '{',
                  '    return buildMessage<%s>(CAPACITY, [&](%s* m) {' % (n, n),
                  '        m->initResponseTo(getType(), *request, sequenceNumber, resultCode);',
                  '    });', '}', '']
        else:
            L += ['WYV_Data_Block* %s::create() { return createFromAddressText(nullptr); }' % n, '',
                  'WYV_Data_Block* %s::createFromAddressText(const char* address)' % n, '{',
                  '    return buildMessage<%s>(CAPACITY, [&](%s* m) { m->initFromAddressText(getType(), address); });'
                  % (n, n), '}', '']
    if c['kind'] != 'list' and c['dump']:
        rows = dump_rows(family, c)
        type_line = ' %s\\r\\n' % (c['record_name'] if c['kind'] == 'item' else n[1:])
        L += ['std::string %s::dump(int level) const' % n, '{']
        if c['kind'] == 'message':
            base = qualified(family, c['base']) if c['base_class'] is not None else c['base']
            if rows:
                L += ['    static const CDumpField fields[] = {'] + rows + ['    };',
                      '    return dumpMessage(%s::dump(level), "%s", *this, fields, level);' % (base, type_line)]
            else:
                L += ['    return %s::dump(level) + "%s";' % (base, type_line)]
        else:
            if rows:
                L += ['    static const CDumpField fields[] = {'] + rows + ['    };',
                      '    return dumpItem(*this, "%s", fields, level);' % type_line]
            else:
                L += ['    return CGroupHelper::dump(level) + "%s";' % type_line]
        L += ['}', '']
    return L


def c_string(s):
    return '"%s"' % s.replace('\\', '\\\\').replace('"', '\\"')


def catalogue_header(family):
    k = family.key
    return '\n'.join([
        '#pragma once', GENERATED.rstrip(),
        '#include "sys/message/MessageTypeRegistry.h"',
        '#include "sys/message/TypeDictionary.h"', '',
        open_namespace(family.namespace).rstrip(), '',
        '// Files the family\'s field definitions in the field dictionary, in table',
        '// order, under new by-id and by-name maps appended to the dictionary\'s lists.',
        'void register%sFieldDictionary();' % family.name,
        '// Files the family\'s message types and their relations, in table order, under a',
        '// new by-id map appended to the registry\'s list.',
        'void register%sMessageTypes();' % family.name, '',
        '// The maps of the family\'s last registration (empty before the first).',
        'const CFieldIdMap& %sFieldsById();' % k,
        'const CFieldNameMap& %sFieldsByName();' % k,
        'const CTypeIdMap& %sTypesById();' % k, '',
        '} // namespace %s' % family.namespace, ''])


def catalogue_source(family):
    k = family.key
    L = [GENERATED.rstrip(), '#include "%s/%sCatalogue.h"' % (family.prefix, family.name)]
    responses = sorted({'C' + t['name'] for t in family.types if t['factory']})
    L += ['#include "%s"' % header_of(family, c) for c in responses]
    L += ['', open_namespace(family.namespace).rstrip(), '', 'namespace {', '',
          'struct CFieldRow {', '    const char* name;', '    const char* typeName;', '    uint16_t id;',
          '    const char* kind;', '    uint16_t size;', '};', '',
          'constexpr CFieldRow FIELDS[] = {']
    for f in family.fields:
        L.append('    {%s, %s, %d, "%s", %d},' % (c_string(f['name']), c_string(f['type_name']), f['id'], f['kind'],
                                                 f['size']))
    L += ['};', '', 'const CTypeCatalogueEntry TYPES[] = {']
    for t in family.types:
        parents = ', '.join(str(p) for p in t['parents'])
        factory = '&%s::createFromAddressText' % qualified(family, 'C' + t['name']) if t['factory'] else 'nullptr'
        L.append('    {%d, "%s", {%s}, %d, %d, %s},' % (t['id'], t['name'], parents, t['related'], t['response'], factory))
    L += ['};', '',
          '// Never freed: the registries keep pointers into them for the life of the process.',
          'CFieldIdMap* g_fieldsById = nullptr;', 'CFieldNameMap* g_fieldsByName = nullptr;',
          'CTypeIdMap* g_typesById = nullptr;', '', '} // namespace', '',
          'void register%sFieldDictionary()' % family.name, '{',
          '    auto* byId = new CFieldIdMap;', '    auto* byName = new CFieldNameMap;',
          '    CTypeDictionary& dictionary = *CTypeDictionary::instance();',
          '    dictionary.appendIdMap(*byId);', '    dictionary.appendNameMap(*byName);',
          '    g_fieldsById = byId;', '    g_fieldsByName = byName;',
          '    for (const CFieldRow& f : FIELDS)',
          '        dictionary.registerField(*byId, *byName, f.name, f.typeName, f.id, f.kind, f.size);', '}', '',
          'void register%sMessageTypes()' % family.name, '{',
          '    auto* byId = new CTypeIdMap;', '    CMessageTypeRegistry& registry = *CMessageTypeRegistry::instance();',
          '    registry.appendIdMap(*byId);', '    g_typesById = byId;',
          '    for (const CTypeCatalogueEntry& t : TYPES)', '        registry.registerType(*byId, t);', '}', '']
    for fn, typ, var in (('FieldsById', 'CFieldIdMap', 'g_fieldsById'), ('FieldsByName', 'CFieldNameMap', 'g_fieldsByName'),
                         ('TypesById', 'CTypeIdMap', 'g_typesById')):
        L += ['const %s& %s%s()' % (typ, k, fn), '{', '    static const %s none;' % typ,
              '    return %s ? *%s : none;' % (var, var), '}', '']
    L += ['} // namespace %s' % family.namespace, '']
    return '\n'.join(L)


def ordered_classes(family):
    """Class names with every dependency of the family before its user."""
    done, order = set(), []

    def visit(name, path):
        c = family.find_class(name)
        if c['family'] is not family or name in done:
            return
        if name in path:
            fail(c['where'], 'classes depend on each other: %s' % ' -> '.join(path + [name]))
        for d in dependencies(c):
            visit(d, path + [name])
        done.add(name)
        order.append(name)

    for name in family.class_order:
        visit(name, [])
    return order


def outputs(family):
    p = family.prefix
    files = ['%s/%s.h' % (p, c) for c in family.class_order]
    files += ['%s/%sMessages.h' % (p, family.name), '%s/%sCatalogue.h' % (p, family.name),
              '%s/%sCatalogue.cpp' % (p, family.name)]
    chunks = (len(family.class_order) + CHUNK - 1) // CHUNK
    files += ['%s/%sClasses%d.cpp' % (p, family.name, i) for i in range(chunks)]
    return files


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def generate(family, out):
    order = ordered_classes(family)
    p = family.prefix
    for name in order:
        write_if_changed(os.path.join(out, p, name + '.h'), class_header(family, family.classes[name]))
    agg = ['#pragma once', GENERATED.rstrip()] + ['#include "%s/%s.h"' % (p, n) for n in order] + ['']
    write_if_changed(os.path.join(out, p, family.name + 'Messages.h'), '\n'.join(agg))
    write_if_changed(os.path.join(out, p, family.name + 'Catalogue.h'), catalogue_header(family))
    write_if_changed(os.path.join(out, p, family.name + 'Catalogue.cpp'), catalogue_source(family))
    names = family.class_order
    for i in range(0, len(names), CHUNK):
        part = names[i:i + CHUNK]
        L = [GENERATED.rstrip()] + ['#include "%s/%s.h"' % (p, n) for n in part] + ['',
                                                                                   open_namespace(family.namespace)]
        for n in part:
            L += class_source(family, family.classes[n])
        L += ['} // namespace %s' % family.namespace, '']
        write_if_changed(os.path.join(out, p, '%sClasses%d.cpp' % (family.name, i // CHUNK)), '\n'.join(L))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--family', required=True, help='family name, e.g. System (its files are <family>_*.csv)')
    ap.add_argument('--data', required=True, help='folder of the family\'s CSV files')
    ap.add_argument('--value-types', required=True, help='value_types.csv')
    ap.add_argument('--namespace', default='wyv')
    ap.add_argument('--prefix', default='da/message', help='include path of the generated files')
    ap.add_argument('--base', nargs=4, metavar=('FAMILY', 'DATA', 'NAMESPACE', 'PREFIX'),
                    help='the family this one builds on')
    ap.add_argument('--factories', help='the response factory table (default <family>_response_factories.csv)')
    ap.add_argument('--out', required=True)
    ap.add_argument('--list', action='store_true', help='print the files to write and stop')
    a = ap.parse_args()
    try:
        values = ValueTypes(a.value_types)
        base = None
        if a.base:
            base = Family(a.base[0], a.base[1], a.base[2], a.base[3])
            resolve(base, values)
        family = Family(a.family, a.data, a.namespace, a.prefix, base, a.factories)
        resolve(family, values)
    except DataError as e:
        sys.exit('gen_messages: %s' % e)
    if a.list:
        print(';'.join(outputs(family)))
        return
    generate(family, a.out)


if __name__ == '__main__':
    main()
