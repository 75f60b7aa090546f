"""The catalogue data of a message family, read and checked for the generator.

Loads a family's type catalogue, field dictionary and class tables (CSV) and
resolves every class: its base, its factory shape, and for each field the value
kind, dump form and record class. Anything the tables claim that does not hold
raises DataError naming the file and line.
"""
import csv
import glob
import os

# Value kinds: C++ type, value size, dump style and size.
VALUES = {
    'flag': ('bool', 1, 'Flag', 1),
    'char': ('uint8_t', 1, 'Char', 1),
    # a flag whose byte passes through unchanged (a small number kept in a flag field)
    'byte': ('uint8_t', 1, 'Flag', 1),
    # a character carried in a 4-byte field: the first (lowest) byte, zeros after it
    'char4': ('uint8_t', 4, 'Char', 1),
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
# Made only when a row names it: overwrites a fixed field already present, in place.
EXTRA_ACCESSORS = ('update',)
# standard and unsequenced factories; the two reply forms of the generic
# answers: success (createResponseTo writes SUCCESS) and failure (every
# factory refuses SUCCESS)
FACTORIES = ('standard', 'unsequenced', 'success', 'failure')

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
        self.fields = []          # (name, type_name, id, kind, size, block) in registration order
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
            f = dict(name=ident(r['name'], where), type_name=r['type_name'], id=int(r['id']), kind=kind, size=size,
                     block=int(r['block']) if r.get('block') else None)
            # Blocks (optional): numbered from 1, each row in the block of the
            # row before it or the next one.
            if self.fields:
                prev = self.fields[-1]['block']
                allowed = (None,) if prev is None else (prev, prev + 1)
            else:
                allowed = (None, 1)
            if f['block'] not in allowed:
                fail(where, 'registration blocks must cover every row, in order')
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

        for classes, fields in self.class_tables():
            self.load_classes(classes, fields)

    def class_tables(self):
        """The class tables: <key>_classes.csv first, then any <key>_<part>_classes.csv
        in name order, each with its <..>class_fields.csv."""
        main = self.path('classes.csv')
        extra = sorted(p for p in glob.glob(self.path('*_classes.csv')) if p != main)
        tables = ([main] if os.path.exists(main) else []) + extra
        return [(t, t[:-len('classes.csv')] + 'class_fields.csv') for t in tables]

    def load_classes(self, classes, fields):
        for line, r in read_csv(classes):
            where = '%s line %d' % (classes, line)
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
                if c['factories'] not in FACTORIES:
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

        for line, r in read_csv(fields):
            where = '%s line %d' % (fields, line)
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
            if c['factories'] in ('success', 'failure') and shape(c) != 'response':
                fail(where, '%s factories need a response class' % c['factories'])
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
                if a not in ALL_ACCESSORS + EXTRA_ACCESSORS:
                    fail(fw, 'unknown accessor %s' % a)
                if a == 'update' and d['kind'] != 'fixed':
                    fail(fw, 'update of %s needs a fixed field' % f['name'])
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
    if c.get('base_class') is not None:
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
