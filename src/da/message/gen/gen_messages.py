#!/usr/bin/env python3
"""Generates a message family's C++ from its catalogue data.

From the family's type catalogue, field dictionary and class tables (CSV, see
src/da/message/data/README.md) it writes:

  <prefix>/<Class>.h               one header per typed message, item and list class
  <prefix>/<Family>Messages.h      includes every class header of the family
  <prefix>/<Family>Catalogue.h/.cpp  the field and type registration of the family (one
                                   function per registration block when the field
                                   table has a block column)
  <prefix>/<Family>Classes<N>.cpp  factories and dumps, a few dozen classes a file

A family may build on a base family (the system family): its field names,
types and classes are looked up there first, as the registries do at run time.
Everything the tables claim is checked (ids, kinds, sizes, parents,
capacities, records); a bad table stops the build with a message naming the row.

  gen_messages.py --family Main --data DIR --value-types FILE
                  [--base FAMILY DATA NAMESPACE PREFIX] [--factories FILE] --out DIR
  gen_messages.py ... --list     prints the files it would write, separated by ';'

The checks and the resolution of the tables are in catalogue.py.
"""
import argparse
import os
import sys

from catalogue import (BY_REFERENCE, VALUES, DataError, Family, ValueTypes, dependencies, fail,
                       header_of, qualified, resolve, shape)


CHUNK = 24  # classes per generated source file


# ---- emitters --------------------------------------------------------------------------------

GENERATED = '// Generated from the message catalogue data by gen_messages.py. Do not edit.\n'


ROW_FIELDS_MAX = 16  # CRowLayout::MAX_FIELDS


def open_namespace(ns):
    return 'namespace %s {\n' % ns


def accessors(f, cls_family, slot=None):
    """slot: the field's place in its item's ROW_FIELDS, if it has them."""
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
    elif kind == 'char4':
        if 'get' in acc:
            out.append('    uint8_t get%s() const { return static_cast<uint8_t>(field::get<uint32_t>(*this, %d)); }'
                       % (name, fid))
        if 'set' in acc:
            out.append('    void set%s(uint8_t value) { field::set<uint32_t>(*this, %d, value); }' % (name, fid))
        if 'tryGet' in acc:
            out.append('    bool tryGet%s(uint8_t& value) const' % name)
            out.append('    {')
            out.append('        uint32_t word = 0;')
            out.append('        if (!field::tryGet(*this, %d, word))' % fid)
            out.append('            return false;')
            out.append('        value = static_cast<uint8_t>(word);')
            out.append('        return true;')
            out.append('    }')
        if 'update' in acc:
            out.append('    void update%s(uint8_t value) { field::update<uint32_t>(*this, %d, value); }' % (name, fid))
    else:
        cpp = VALUES[kind][0]
        param = 'const %s&' % cpp if kind in BY_REFERENCE else cpp
        if 'get' in acc and slot is not None:
            out.append('    %s get%s() const { return field::getAt<%s>(*this, %d, %d); }' % (cpp, name, cpp, fid, slot))
        elif 'get' in acc:
            out.append('    %s get%s() const { return field::get<%s>(*this, %d); }' % (cpp, name, cpp, fid))
        if 'set' in acc:
            out.append('    void set%s(%s value) { field::set<%s>(*this, %d, value); }' % (name, param, cpp, fid))
        if 'tryGet' in acc:
            out.append('    bool tryGet%s(%s& value) const { return field::tryGet(*this, %d, value); }' % (name, cpp, fid))
        if 'update' in acc:
            out.append('    void update%s(%s value) { field::update<%s>(*this, %d, value); }' % (name, param, cpp, fid))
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
            '    template <typename Address = CAddress>',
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
        reply = c['factories']
        guard = ('        refuseSuccessfulFailure(resultCode, FAIL_SOURCE, __LINE__);',) if reply == 'failure' else ()
        if reply == 'success':
            reply_decl = [
                '    // A reply with SUCCESS and the request\'s Address, TransactionId and OriginalTransactionId.',
                '    static WYV_Data_Block* createResponseTo(LMessagePtr<CWyvMessage> request, uint32_t sequenceNumber = 0);']
        else:
            reply_decl = [
                '    // A reply with the request\'s Address, TransactionId and OriginalTransactionId.',
                '    static WYV_Data_Block* createResponseTo(LMessagePtr<CWyvMessage> request, uint8_t resultCode,',
                '                                            uint32_t sequenceNumber = 0);']
        if reply == 'failure':
            L += ['    // Every factory refuses result code 1 before it allocates.',
                  '    static constexpr const char* FAIL_SOURCE = "%s/%s";' % (c['family'].prefix, n[1:])]
        L += [
            '    template <typename Address = CAddress>',
            '    static WYV_Data_Block* createFromAddress(uint32_t transactionId, const LSmartPointer<Address>& address,',
            '                                             uint8_t resultCode, uint32_t sequenceNumber = 0)',
            '    {',
        ] + list(guard) + [
            '        return buildMessage<%s>(CAPACITY, [&](%s* m) {' % (n, n),
            '            m->initFromAddress(getType(), transactionId, address, sequenceNumber, resultCode);',
            '        });',
            '    }',
            '    // Also the empty-response factory the catalogue files for the type.',
            '    static WYV_Data_Block* createFromAddressText(uint32_t transactionId, const char* address, uint8_t resultCode,',
            '                                                 uint32_t sequenceNumber);',
        ] + reply_decl + [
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
            '    template <typename Address = CAddress>',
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
    ids = [f['id'] for f in fields]
    # An item's declared shape: list walks match entries against it and
    # the getters read their field's place (see CRowLayout).
    row = c['kind'] == 'item' and 0 < len(ids) <= ROW_FIELDS_MAX and len(set(ids)) == len(ids)
    if row:
        L.append('    static constexpr uint16_t ROW_FIELDS[] = {%s};' % ', '.join(str(i) for i in ids))
    if fields:
        L.append('')
    for slot, f in enumerate(fields):
        L += accessors(f, family, slot if row else None)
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
            reply = c['factories']
            guard = ['    refuseSuccessfulFailure(resultCode, FAIL_SOURCE, __LINE__);'] if reply == 'failure' else []
            L += ['WYV_Data_Block* %s::createFromAddressText(uint32_t transactionId, const char* address, uint8_t resultCode,' % n,
                  '                                             uint32_t sequenceNumber)', '{'] + guard + [
                  '    return buildMessage<%s>(CAPACITY, [&](%s* m) {' % (n, n),
                  '        m->initFromAddressText(getType(), transactionId, address, sequenceNumber, resultCode);',
                  '    });', '}', '']
            if reply == 'success':
                L += ['WYV_Data_Block* %s::createResponseTo(LMessagePtr<CWyvMessage> request, uint32_t sequenceNumber)' % n,
                      '{', '    const uint8_t resultCode = 1;']
            else:
                L += ['WYV_Data_Block* %s::createResponseTo(LMessagePtr<CWyvMessage> request, uint8_t resultCode,' % n,
                      '                                        uint32_t sequenceNumber)', '{'] + guard
            L += ['    return buildMessage<%s>(CAPACITY, [&](%s* m) {' % (n, n),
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


def field_blocks(family):
    """(block number, first row, end row) of the family's registration blocks."""
    out = []
    for i, f in enumerate(family.fields):
        if f['block'] is None:
            return []
        if not out or out[-1][0] != f['block']:
            out.append([f['block'], i, i])
        out[-1][2] = i + 1
    return out


def catalogue_header(family):
    k, n = family.key, family.name
    L = ['#pragma once', GENERATED.rstrip(),
         '#include "sys/message/MessageTypeRegistry.h"',
         '#include "sys/message/TypeDictionary.h"', '',
         open_namespace(family.namespace).rstrip(), '',
         '// Files the family\'s field definitions in table order, under new by-id and',
         '// by-name maps appended to the dictionary\'s lists first.',
         'void register%sFieldDictionary();' % n,
         '// The same into the given dictionary and maps (a private dictionary, a benchmark).',
         'void register%sFieldDictionary(CTypeDictionary& dictionary, CFieldIdMap& byId, CFieldNameMap& byName);' % n]
    blocks = field_blocks(family)
    if blocks:
        L += ['// The registration blocks, in the order the dictionary registration runs them.']
        for b, _, _ in blocks:
            head = 'void register%sFieldsPart%d(' % (n, b)
            L += [head + 'CFieldIdMap& byId, CFieldNameMap& byName,',
                  ' ' * len(head) + 'CTypeDictionary& dictionary = *CTypeDictionary::instance());']
    L += ['',
          '// Files the family\'s message types and their relations in table order, under',
          '// a new by-id map appended to the registry\'s list first.',
          'void register%sMessageTypes();' % n,
          'void register%sMessageTypes(CMessageTypeRegistry& registry, CTypeIdMap& byId);' % n, '',
          '// The maps of the family\'s registration in the process\'s services (empty',
          '// before it).',
          'const CFieldIdMap& %sFieldsById();' % k,
          'const CFieldNameMap& %sFieldsByName();' % k,
          'const CTypeIdMap& %sTypesById();' % k, '',
          '} // namespace %s' % family.namespace, '']
    return '\n'.join(L)


def catalogue_source(family):
    k, n = family.key, family.name
    L = [GENERATED.rstrip(), '#include "%s/%sCatalogue.h"' % (family.prefix, n)]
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
          'void registerRows(CTypeDictionary& dictionary, CFieldIdMap& byId, CFieldNameMap& byName, const CFieldRow* first,',
          '                  const CFieldRow* last)', '{',
          '    for (const CFieldRow* f = first; f != last; ++f)',
          '        dictionary.registerField(byId, byName, f->name, f->typeName, f->id, f->kind, f->size);', '}', '',
          '// Never freed: the services keep pointers into them for the life of the process.',
          'CFieldIdMap* g_fieldsById = nullptr;', 'CFieldNameMap* g_fieldsByName = nullptr;',
          'CTypeIdMap* g_typesById = nullptr;', '', '} // namespace', '']
    blocks = field_blocks(family)
    for b, first, last in blocks:
        L += ['void register%sFieldsPart%d(CFieldIdMap& byId, CFieldNameMap& byName, CTypeDictionary& dictionary)' % (n, b),
              '{', '    registerRows(dictionary, byId, byName, FIELDS + %d, FIELDS + %d);' % (first, last), '}', '']
    L += ['void register%sFieldDictionary(CTypeDictionary& dictionary, CFieldIdMap& byId, CFieldNameMap& byName)' % n, '{',
          '    dictionary.appendIdMap(byId);', '    dictionary.appendNameMap(byName);']
    if blocks:
        L += ['    register%sFieldsPart%d(byId, byName, dictionary);' % (n, b) for b, _, _ in blocks]
    else:
        L += ['    registerRows(dictionary, byId, byName, FIELDS, FIELDS + %d);' % len(family.fields)]
    L += ['}', '',
          'void register%sFieldDictionary()' % n, '{',
          '    g_fieldsById = new CFieldIdMap;', '    g_fieldsByName = new CFieldNameMap;',
          '    register%sFieldDictionary(*CTypeDictionary::instance(), *g_fieldsById, *g_fieldsByName);' % n, '}', '',
          'void register%sMessageTypes(CMessageTypeRegistry& registry, CTypeIdMap& byId)' % n, '{',
          '    registry.appendIdMap(byId);',
          '    for (const CTypeCatalogueEntry& t : TYPES)', '        registry.registerType(byId, t);', '}', '',
          'void register%sMessageTypes()' % n, '{',
          '    g_typesById = new CTypeIdMap;',
          '    register%sMessageTypes(*CMessageTypeRegistry::instance(), *g_typesById);' % n, '}', '']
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
