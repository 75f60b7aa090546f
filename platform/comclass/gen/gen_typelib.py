#!/usr/bin/env python3
"""Type tables from an interface-definition file.

Reads one library (see platform/comclass/README.md for the format) and writes,
under OUT/PREFIX:
  NAME.h         identities, enumerations, interfaces (structs of pure
                 virtual functions), slot checks, the tables' declarations
  NAMETables.cpp the tables and the typed Invoke thunks
  NAMEEvents.h   the event-firing connection points of the dispinterfaces
  NAMEProxies.cpp interface proxies of the dual and custom interfaces and
                 their registration with the runtime's proxy table
"""

import argparse
import os
import re
import sys

SCALARS = {
    # name: (VARTYPE, C++ type)
    'I1': ('VT_I1', 'char'),
    'UI1': ('VT_UI1', 'std::uint8_t'),
    'I2': ('VT_I2', 'std::int16_t'),
    'I4': ('VT_I4', 'com::LONG'),
    'I8': ('VT_I8', 'std::int64_t'),
    'UI8': ('VT_UI8', 'std::uint64_t'),
    'R4': ('VT_R4', 'float'),
    'R8': ('VT_R8', 'double'),
    'CY': ('VT_CY', 'com::CY'),
    'DATE': ('VT_DATE', 'com::DATE'),
    'BSTR': ('VT_BSTR', 'com::BSTR'),
    'BOOL': ('VT_BOOL', 'com::VARIANT_BOOL'),
    'SCODE': ('VT_ERROR', 'com::SCODE'),
}
BASE_INTERFACES = {'IUnknown': 3, 'IDispatch': 7}
KINDS = {'method': 'DISPATCH_METHOD', 'propget': 'DISPATCH_PROPERTYGET', 'propput': 'DISPATCH_PROPERTYPUT',
         'propputref': 'DISPATCH_PROPERTYPUTREF'}
PREFIX_OF_KIND = {'method': '', 'propget': 'get_', 'propput': 'put_', 'propputref': 'putref_'}
GUID_RE = re.compile(r'^\{([0-9A-Fa-f]{8})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{12})\}$')
IDENT_RE = re.compile(r'^[A-Za-z_][A-Za-z0-9_]*$')


class DefinitionError(Exception):
    pass


class Param:
    def __init__(self, name, type_, attrs):
        self.name, self.type, self.attrs = name, type_, attrs

    @property
    def out(self):
        return 'out' in self.attrs

    @property
    def inp(self):
        return 'in' in self.attrs or not self.out

    @property
    def retval(self):
        return 'retval' in self.attrs

    @property
    def optional(self):
        return 'optional' in self.attrs

    @property
    def ref(self):
        return 'ref' in self.attrs or self.out


class Member:
    def __init__(self, kind, name, dispid, slot, params, help_):
        self.kind, self.name, self.dispid, self.slot, self.params, self.help = kind, name, dispid, slot, params, help_
        self.pinned = None  # the slot the data file gives, if any

    @property
    def cname(self):
        return PREFIX_OF_KIND[self.kind] + self.name


class Interface:
    def __init__(self, name, guid, base, kind, help_):
        self.name, self.guid, self.base, self.kind, self.help = name, guid, base, kind, help_
        self.members = []
        self.first_slot = None

    @property
    def dispatch_only(self):
        return self.kind == 'Dispatch'


class Library:
    def __init__(self):
        self.name = None
        self.guid = None
        self.version = (1, 0)
        self.lcid = 0
        self.help = ''
        self.namespace = None
        self.enums = []       # (name, help, [(name, value)])
        self.interfaces = []  # in file order
        self.coclasses = []   # (name, guid, help, [(role, iface)])
        self.by_name = {}


def parse_guid(text, where):
    m = GUID_RE.match(text)
    if not m:
        raise DefinitionError(f'{where}: "{text}" is no braced GUID')
    return text.upper()


def split_help(text):
    m = re.search(r'\s*"((?:[^"\\]|\\.)*)"\s*$', text)
    if not m:
        return text.strip(), ''
    return text[:m.start()].strip(), m.group(1)


def split_params(text, where):
    parts, depth, cur = [], 0, ''
    for ch in text:
        if ch == '(':
            depth += 1
        elif ch == ')':
            depth -= 1
        if ch == ',' and depth == 0:
            parts.append(cur)
            cur = ''
        else:
            cur += ch
    if cur.strip():
        parts.append(cur)
    params = []
    for part in parts:
        words = part.split()
        if len(words) < 2:
            raise DefinitionError(f'{where}: parameter "{part.strip()}" needs a type and a name')
        attrs = set(words[:-2])
        unknown = attrs - {'in', 'out', 'retval', 'optional', 'ref'}
        if unknown:
            raise DefinitionError(f'{where}: unknown parameter attribute {sorted(unknown)[0]}')
        params.append(Param(words[-1], words[-2], attrs))
    return params


def parse_member(line, where):
    head, help_ = split_help(line)
    params = []
    m = re.search(r'\s\((.*)\)\s*$', head)
    if m:
        params = split_params(m.group(1), where)
        head = head[:m.start()]
    words = head.split()
    if len(words) < 3 or words[0] not in KINDS:
        raise DefinitionError(f'{where}: a member is "<kind> <name> <dispid> [@slot] [(params)] ["help"]"')
    slot = None
    if len(words) == 4 and words[3].startswith('@'):
        slot = int(words[3][1:])
    elif len(words) != 3:
        raise DefinitionError(f'{where}: unexpected "{" ".join(words[3:])}"')
    return Member(words[0], words[1], int(words[2], 0), slot, params, help_)


def parse(path):
    lib = Library()
    block = None
    with open(path, encoding='utf-8') as f:
        for number, raw in enumerate(f, 1):
            where = f'{path}:{number}'
            line = raw.rstrip('\n').rstrip()
            if not line.strip() or line.lstrip().startswith('#'):
                continue
            indented = line[0] in ' \t'
            text = line.strip()
            if not indented:
                head, help_ = split_help(text)
                words = head.split()
                key = words[0]
                if key == 'library':
                    lib.name = words[1]
                    lib.guid = parse_guid(words[2], where)
                    lib.version = tuple(int(x) for x in words[3].split('.'))
                    if len(words) > 4:
                        lib.lcid = int(words[4].split('=')[1], 0)
                    lib.help = help_
                    block = None
                elif key == 'namespace':
                    lib.namespace = words[1]
                    block = None
                elif key == 'enum':
                    block = ('enum', (words[1], help_, []))
                    lib.enums.append(block[1])
                elif key in ('interface', 'dispinterface'):
                    if key == 'dispinterface':
                        itf = Interface(words[1], parse_guid(words[2], where), 'IDispatch', 'Dispatch', help_)
                    else:
                        if len(words) < 5 or words[3] != ':':
                            raise DefinitionError(f'{where}: "interface <name> <guid> : <base> [dual]"')
                        flags = set(words[5:])
                        itf = Interface(words[1], parse_guid(words[2], where), words[4],
                                        'Dual' if 'dual' in flags else 'Vtable', help_)
                    if itf.name in lib.by_name:
                        raise DefinitionError(f'{where}: {itf.name} defined twice')
                    lib.interfaces.append(itf)
                    lib.by_name[itf.name] = itf
                    block = ('interface', itf)
                elif key == 'coclass':
                    block = ('coclass', (words[1], parse_guid(words[2], where), help_, []))
                    lib.coclasses.append(block[1])
                else:
                    raise DefinitionError(f'{where}: unknown definition "{key}"')
                continue
            if block is None:
                raise DefinitionError(f'{where}: indented line outside a definition')
            kind, obj = block
            if kind == 'enum':
                m = re.match(r'^([A-Za-z_][A-Za-z0-9_]*)\s*=\s*(-?(?:0x[0-9A-Fa-f]+|\d+))$', text)
                if not m:
                    raise DefinitionError(f'{where}: an enumerator is "<name> = <value>"')
                obj[2].append((m.group(1), int(m.group(2), 0)))
            elif kind == 'interface':
                obj.members.append(parse_member(text, where))
            else:
                words = text.split()
                if len(words) != 2 or words[0] not in ('default', 'source', 'interface'):
                    raise DefinitionError(f'{where}: a coclass line is "default|source|interface <name>"')
                obj[3].append((words[0], words[1]))
    if not lib.name or not lib.namespace:
        raise DefinitionError(f'{path}: a library line and a namespace line are required')
    check(lib, path)
    return lib


def is_interface_type(lib, name):
    return name in lib.by_name or name in BASE_INTERFACES


def enum_names(lib):
    return {e[0] for e in lib.enums}


def check(lib, path):
    enums = enum_names(lib)
    for itf in lib.interfaces:
        if itf.base not in BASE_INTERFACES and itf.base not in lib.by_name:
            raise DefinitionError(f'{path}: {itf.name} derives from unknown {itf.base}')
        if itf.base in lib.by_name and lib.interfaces.index(lib.by_name[itf.base]) > lib.interfaces.index(itf):
            raise DefinitionError(f'{path}: {itf.name} must follow its base {itf.base}')
        slot = slot_count(lib, itf.base)
        itf.first_slot = slot
        seen = set()
        for m in itf.members:
            key = (m.cname,)
            if key in seen:
                raise DefinitionError(f'{path}: {itf.name}.{m.cname} declared twice')
            seen.add(key)
            if itf.dispatch_only:
                if m.slot is not None:
                    raise DefinitionError(f'{path}: {itf.name}.{m.name}: dispinterface members have no slot')
            else:
                m.pinned = m.slot
                if m.slot is not None and m.slot != slot:
                    raise DefinitionError(f'{path}: {itf.name}.{m.cname} is in slot {slot}, not {m.slot}')
                m.slot = slot
                slot += 1
            rets = [p for p in m.params if p.retval]
            if len(rets) > 1 or (rets and m.params[-1] is not rets[0]):
                raise DefinitionError(f'{path}: {itf.name}.{m.name}: one retval parameter, the last')
            if len(m.params) > 64:
                raise DefinitionError(f'{path}: {itf.name}.{m.name}: too many parameters')
            for p in m.params:
                base = array_element(p.type)
                if base is None:
                    base = p.type
                if base not in SCALARS and base != 'VARIANT' and base not in enums and \
                        not is_interface_type(lib, base):
                    raise DefinitionError(f'{path}: {itf.name}.{m.name}: unknown type {p.type}')
                if p.out and not p.retval and is_interface_type(lib, p.type):
                    raise DefinitionError(f'{path}: {itf.name}.{m.name}: interface out-parameters '
                                          'must be the retval')
        itf.slot_end = slot


def slot_count(lib, name):
    if name in BASE_INTERFACES:
        return BASE_INTERFACES[name]
    return lib.by_name[name].slot_end


def array_element(type_):
    m = re.match(r'^SAFEARRAY\((\w+)\)$', type_)
    return m.group(1) if m else None


# ---------------------------------------------------------------- C++ types

def vartype(lib, type_):
    elem = array_element(type_)
    if elem:
        return f'com::VT_ARRAY | {vartype(lib, elem)}'
    if type_ in SCALARS:
        return 'com::' + SCALARS[type_][0]
    if type_ == 'VARIANT':
        return 'com::VT_VARIANT'
    if type_ in enum_names(lib):
        return 'com::VT_I4'
    if type_ == 'IUnknown':
        return 'com::VT_UNKNOWN'
    if type_ == 'IDispatch' or (type_ in lib.by_name and lib.by_name[type_].kind != 'Vtable'):
        return 'com::VT_DISPATCH'
    return 'com::VT_UNKNOWN'


def ctype(lib, type_):
    if array_element(type_):
        return 'com::SAFEARRAY*'
    if type_ in SCALARS:
        return SCALARS[type_][1]
    if type_ == 'VARIANT':
        return 'com::VARIANT'
    if type_ in BASE_INTERFACES:
        return f'com::{type_}*'
    if type_ in lib.by_name:
        return f'{type_}*'
    return type_  # an enumeration of this library


def param_decl(lib, p):
    t = ctype(lib, p.type)
    return f'{t}* {p.name}' if p.ref else f'{t} {p.name}'


def converter(lib, p):
    """The DispArgs converter of a parameter and how the call passes it."""
    vt, t = vartype(lib, p.type), ctype(lib, p.type)
    elem = array_element(p.type)
    if p.retval:
        return f'com::RetArg<{vt}, {t}>', '{}', 'ptr()'
    if p.out:
        if p.type == 'VARIANT':
            return 'com::RefVariant', '', 'ptr()'
        if elem:
            return f'com::InArray<{vartype(lib, elem)}>', '', 'ptr()'
        return f'com::RefArg<{vt}, {t}>', '{' + ('true' if 'in' in p.attrs else 'false') + '}', 'ptr()'
    if elem:
        return f'com::InArray<{vartype(lib, elem)}>', '', 'ptr()' if p.ref else 'get()'
    if p.type == 'VARIANT':
        return 'com::InVariant', '', 'get()'
    if is_interface_type(lib, p.type):
        name = f'com::{p.type}' if p.type in BASE_INTERFACES else p.type
        return f'com::InInterface<{name}>', '', 'get()'
    return f'com::InArg<{vt}, {t}>', '', 'get()'


def guid_init(text):
    m = GUID_RE.match(text)
    d4 = m.group(4) + m.group(5)
    bytes_ = ', '.join('0x' + d4[i:i + 2] for i in range(0, 16, 2))
    return f'{{0x{m.group(1)}, 0x{m.group(2)}, 0x{m.group(3)}, {{{bytes_}}}}}'


def wide(text):
    return 'u"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'


def plain(name):
    """A dispinterface's name without its leading underscore, for the names made from it."""
    return name[1:] if name.startswith('_') else name


def id_prefix(itf):
    return 'DIID_' if itf.dispatch_only else 'IID_'


def base_decl(itf):
    return f'com::{itf.base}' if itf.base in BASE_INTERFACES else itf.base


def info_ref(lib, name):
    return {'IUnknown': '&com::kUnknownInfo', 'IDispatch': '&com::kDispatchInfo'}.get(name, f'&{name}_info')


# ------------------------------------------------------------------ header

def emit_header(lib, prefix):
    ns = lib.namespace
    out = [f'// Generated from the {lib.name} interface definitions; edit the data file instead.',
           '#pragma once', '', '#include <cstdint>', '',
           '#include "platform/com/SafeArray.h"', '#include "platform/comclass/TypeTable.h"', '',
           f'namespace {ns} {{', '',
           f'inline constexpr com::GUID LIBID_{lib.name}{guid_init(lib.guid)};']
    for itf in lib.interfaces:
        out.append(f'inline constexpr com::IID {id_prefix(itf)}{itf.name}{guid_init(itf.guid)};')
    for name, guid, _, _ in lib.coclasses:
        out.append(f'inline constexpr com::CLSID CLSID_{name}{guid_init(guid)};')
    out.append('')
    for name, help_, values in lib.enums:
        if help_:
            out.append(f'// {help_}')
        out.append(f'enum {name} : std::int32_t {{')
        for vname, value in values:
            out.append(f'    {vname} = {value},')
        out.append('};')
        out.append('')
    for itf in lib.interfaces:
        out.append(f'struct {itf.name};')
    out += ['', '#pragma GCC diagnostic push', '#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"', '']
    for itf in lib.interfaces:
        if itf.help:
            out.append(f'// {itf.help}')
        if itf.dispatch_only:
            out.append(f'// A dispinterface: its members are called by DISPID through Invoke.')
            out.append(f'struct {itf.name} : com::IDispatch {{}};')
            out.append(f'// A sink of {itf.name}: implement the handlers, serve IDispatch with')
            out.append(f'// com::IDispatchImpl<{plain(itf.name)}Sink>.')
            out.append(f'struct {plain(itf.name)}Sink : {itf.name} {{')
            for m in itf.members:
                params = ', '.join(param_decl(lib, p) for p in m.params)
                out.append(f'    virtual com::HRESULT {m.cname}({params}) = 0; // DISPID {m.dispid}')
            out.append('};')
            out.append('')
            continue
        out.append(f'struct {itf.name} : {base_decl(itf)} {{')
        for m in itf.members:
            params = ', '.join(param_decl(lib, p) for p in m.params)
            out.append(f'    virtual com::HRESULT {m.cname}({params}) = 0; // slot {m.slot}, DISPID {m.dispid}')
        out.append('};')
        out.append(f'static_assert(sizeof({itf.name}) == sizeof(void*), "a table pointer and nothing else");')
        out.append('')
    out += ['#pragma GCC diagnostic pop', '']
    for itf in lib.interfaces:
        out.append(f'extern const com::InterfaceInfo {itf.name}_info;')
    out.append(f'extern const com::LibraryInfo {lib.name}_library;')
    out.append('')
    out.append(f'// Registers the proxies of the library\'s interfaces with the runtime (once per')
    out.append(f'// module; revoke before the module is unloaded).')
    out.append(f'void register{lib.name}Proxies();')
    out.append(f'void revoke{lib.name}Proxies();')
    out.append('')
    # Slot numbers as data, checked against the declaration order here.
    for itf in lib.interfaces:
        if itf.dispatch_only:
            continue
        out.append(f'namespace slots::{itf.name} {{')
        for m in itf.members:
            out.append(f'inline constexpr int {m.cname} = {m.slot};')
        out.append('} // namespace slots')
        for m in itf.members:
            if m.pinned is not None:
                out.append(f'static_assert(slots::{itf.name}::{m.cname} == {m.pinned}, "{itf.name}.{m.cname} is slot {m.pinned}");')
    out.append('')
    out.append(f'}} // namespace {ns}')
    out.append('')
    for itf in lib.interfaces:
        out.append('template <>')
        out.append(f'struct com::InterfaceTraits<{ns}::{itf.name}> {{')
        out.append(f'    static constexpr const IID& iid = {ns}::{id_prefix(itf)}{itf.name};')
        out.append(f'    static constexpr const InterfaceInfo* info = &{ns}::{itf.name}_info;')
        out.append('};')
        if itf.dispatch_only:
            out.append('template <>')
            out.append(f'struct com::InterfaceTraits<{ns}::{plain(itf.name)}Sink> : com::InterfaceTraits<{ns}::{itf.name}> {{}};')
    out.append('')
    return '\n'.join(out)


# ------------------------------------------------------------------ tables

def emit_tables(lib, prefix):
    ns = lib.namespace
    out = [f'// Generated from the {lib.name} interface definitions; edit the data file instead.',
           f'#include "{prefix}/{lib.name}.h"', '', '#include "platform/comclass/DispArgs.h"', '',
           f'namespace {ns} {{', '', 'namespace {', '']
    for itf in lib.interfaces:
        target = f'{plain(itf.name)}Sink' if itf.dispatch_only else itf.name
        for m in itf.members:
            out.append(f'com::HRESULT {itf.name}_{m.cname}(void* itf, [[maybe_unused]] com::CallFrame& frame)')
            out.append('{')
            out.append('    com::HRESULT hr;')
            args = []
            commits = []
            for i, p in enumerate(m.params):
                conv, init, use = converter(lib, p)
                out.append(f'    {conv} a{i}{init};')
                if not p.retval:
                    out.append(f'    if (com::FAILED(hr = frame.load(a{i}, {i})))')
                    out.append('        return hr;')
                    if p.out:
                        commits.append(f'a{i}.commit();')
                else:
                    commits.append(f'a{i}.commit(frame);')
                args.append(f'a{i}.{use}')
            out.append(f'    hr = static_cast<{target}*>(itf)->{m.cname}({", ".join(args)});')
            if commits:
                out.append('    if (com::SUCCEEDED(hr)) {')
                for c in commits:
                    out.append(f'        {c}')
                out.append('    }')
            out.append('    return hr;')
            out.append('}')
            out.append('')
    for itf in lib.interfaces:
        for m in itf.members:
            if not m.params:
                continue
            out.append(f'const com::ParamInfo {itf.name}_{m.cname}_params[] = {{')
            for p in m.params:
                flags = []
                if p.inp:
                    flags.append('com::PARAMFLAG_IN')
                if p.out:
                    flags.append('com::PARAMFLAG_OUT')
                if p.retval:
                    flags.append('com::PARAMFLAG_RETVAL')
                if p.optional:
                    flags.append('com::PARAMFLAG_OPTIONAL')
                vt = vartype(lib, p.type) + (' | com::VT_BYREF' if p.ref and not p.retval else '')
                out.append(f'    {{{wide(p.name)}, static_cast<com::VARTYPE>({vt}), {" | ".join(flags)}}},')
            out.append('};')
        out.append(f'const com::MemberInfo {itf.name}_members[] = {{')
        for m in itf.members:
            params = f'{itf.name}_{m.cname}_params' if m.params else 'nullptr'
            has_ret = bool(m.params and m.params[-1].retval)
            required = 0
            for p in m.params:
                if p.optional or p.retval:
                    break
                required += 1
            thunk = f'&{itf.name}_{m.cname}'
            slot = -1 if itf.dispatch_only else m.slot
            out.append(f'    {{{wide(m.name)}, {m.dispid}, com::{KINDS[m.kind]}, {slot}, {params}, {len(m.params)}, '
                       f'{required}, {"true" if has_ret else "false"}, {thunk}, {wide(m.help)}}},')
        if not itf.members:
            out.append('    {nullptr, 0, 0, -1, nullptr, 0, 0, false, nullptr, nullptr},')
        out.append('};')
        out.append('')
    for name, help_, values in lib.enums:
        out.append(f'const com::EnumValue {name}_values[] = {{')
        for vname, value in values:
            out.append(f'    {{{wide(vname)}, {value}}},')
        if not values:
            out.append('    {nullptr, 0},')
        out.append('};')
    out.append('')
    out.append('} // namespace')
    out.append('')
    kinds = {'Vtable': 'Vtable', 'Dual': 'Dual', 'Dispatch': 'Dispatch'}
    for itf in lib.interfaces:
        first = -1 if itf.dispatch_only else itf.first_slot
        out.append(f'const com::InterfaceInfo {itf.name}_info{{{wide(itf.name)}, {id_prefix(itf)}{itf.name}, '
                   f'{info_ref(lib, itf.base)}, com::InterfaceKind::{kinds[itf.kind]}, {first}, {itf.name}_members, '
                   f'{len(itf.members)}, {wide(itf.help)}}};')
    out.append('')
    out.append('namespace {')
    out.append('')
    out.append('const com::InterfaceInfo* const interfaces[] = {')
    for itf in lib.interfaces:
        out.append(f'    &{itf.name}_info,')
    if not lib.interfaces:
        out.append('    nullptr,')
    out.append('};')
    for name, guid, help_, roles in lib.coclasses:
        out.append(f'const com::InterfaceInfo* const {name}_interfaces[] = {{')
        for role, iname in roles:
            out.append(f'    {info_ref(lib, iname)},')
        if not roles:
            out.append('    nullptr,')
        out.append('};')
    out.append('const com::CoClassInfo coclasses[] = {')
    for name, guid, help_, roles in lib.coclasses:
        default = next((info_ref(lib, i) for r, i in roles if r == 'default'), 'nullptr')
        source = next((info_ref(lib, i) for r, i in roles if r == 'source'), 'nullptr')
        out.append(f'    {{{wide(name)}, CLSID_{name}, {default}, {source}, {name}_interfaces, {len(roles)}, '
                   f'{wide(help_)}}},')
    if not lib.coclasses:
        out.append('    {nullptr, {}, nullptr, nullptr, nullptr, 0, nullptr},')
    out.append('};')
    out.append('const com::EnumInfo enums[] = {')
    for name, help_, values in lib.enums:
        out.append(f'    {{{wide(name)}, {name}_values, {len(values)}, {wide(help_)}}},')
    if not lib.enums:
        out.append('    {nullptr, nullptr, 0, nullptr},')
    out.append('};')
    out.append('')
    out.append('} // namespace')
    out.append('')
    out.append(f'const com::LibraryInfo {lib.name}_library{{{wide(lib.name)}, LIBID_{lib.name}, {lib.version[0]}, '
               f'{lib.version[1]}, {lib.lcid}, {wide(lib.help)}, interfaces, {len(lib.interfaces)}, coclasses, '
               f'{len(lib.coclasses)}, enums, {len(lib.enums)}}};')
    out.append('')
    out.append(f'}} // namespace {ns}')
    out.append('')
    return '\n'.join(out)


# ------------------------------------------------------------------ events

def emit_events(lib, prefix):
    ns = lib.namespace
    out = [f'// Generated from the {lib.name} interface definitions; edit the data file instead.',
           '#pragma once', '', f'#include "{prefix}/{lib.name}.h"', '#include "platform/comclass/ConnectionPoint.h"',
           '', f'namespace {ns} {{', '']
    for itf in lib.interfaces:
        if not itf.dispatch_only:
            continue
        out.append(f'// The connection point of {itf.name}: Fire_ calls every advised sink.')
        out.append(f'template <class T, class Sinks = com::CComDynamicUnkArray>')
        out.append(f'class CProxy_{plain(itf.name)} : public com::IConnectionPointImpl<T, &DIID_{itf.name}, Sinks> {{')
        out.append('public:')
        for m in itf.members:
            params = ', '.join(param_decl(lib, p) for p in m.params)
            out.append(f'    com::HRESULT Fire_{m.name}({params})')
            out.append('    {')
            n = len(m.params)
            if n:
                out.append(f'        com::VARIANT args[{n}];')
                for i, p in enumerate(m.params):
                    slot = n - 1 - i
                    out.append(f'        com::{"setRefArg" if p.ref else "setArg"}<{vartype(lib, p.type)}>(args[{slot}], {p.name});')
            out.append(f'        return this->fireEvent({m.dispid}, {"args" if n else "nullptr"}, {n});')
            out.append('    }')
        out.append('};')
        out.append('')
    out.append(f'}} // namespace {ns}')
    out.append('')
    return '\n'.join(out)


# ------------------------------------------------------------------ proxies

def emit_proxies(lib, prefix):
    ns = lib.namespace
    out = [f'// Generated from the {lib.name} interface definitions; edit the data file instead.',
           f'#include "{prefix}/{lib.name}.h"', '', '#include "platform/comclass/ProxyCall.h"', '',
           f'namespace {ns} {{', '', 'namespace {', '']
    proxied = [i for i in lib.interfaces if not i.dispatch_only]
    for itf in proxied:
        chain = []
        cur = itf
        while True:
            chain.insert(0, cur)
            if cur.base in BASE_INTERFACES:
                break
            cur = lib.by_name[cur.base]
        proxy_base = 'DualProxy' if chain[0].base == 'IDispatch' else 'InterfaceProxy'
        out.append(f'class {itf.name}Proxy final : public com::{proxy_base}<{itf.name}> {{')
        out.append('public:')
        out.append(f'    using com::{proxy_base}<{itf.name}>::{proxy_base};')
        for owner in chain:
            for m in owner.members:
                params = ', '.join(param_decl(lib, p) for p in m.params)
                names = ', '.join(p.name for p in m.params)
                out.append(f'    com::HRESULT {m.cname}({params}) override')
                out.append('    {')
                out.append(f'        return com::proxyCall(channel(), &{owner.name}::{m.cname}'
                           f'{", " + names if names else ""});')
                out.append('    }')
        out.append('};')
        out.append('')
    out.append('} // namespace')
    out.append('')
    out.append(f'void register{lib.name}Proxies()')
    out.append('{')
    for itf in lib.interfaces:
        if itf.dispatch_only:
            out.append(f'    com::RegisterDispinterfaceProxy(DIID_{itf.name});')
        else:
            out.append(f'    com::registerInterfaceProxy<{itf.name}, {itf.name}Proxy>();')
    out.append('}')
    out.append('')
    out.append(f'void revoke{lib.name}Proxies()')
    out.append('{')
    for itf in lib.interfaces:
        out.append(f'    com::RevokeProxyFactory({id_prefix(itf)}{itf.name});')
    out.append('}')
    out.append('')
    out.append(f'}} // namespace {ns}')
    out.append('')
    return '\n'.join(out)


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument('--input', required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('--prefix', required=True)
    ap.add_argument('--proxies', action='store_true', help='also write the proxies')
    ap.add_argument('--list', action='store_true', help='name the files that would be written')
    args = ap.parse_args()
    try:
        lib = parse(args.input)
    except (DefinitionError, ValueError, IndexError, KeyError) as e:
        print(f'gen_typelib: {e}', file=sys.stderr)
        return 1
    files = {f'{lib.name}.h': emit_header, f'{lib.name}Tables.cpp': emit_tables, f'{lib.name}Events.h': emit_events}
    if args.proxies:
        files[f'{lib.name}Proxies.cpp'] = emit_proxies
    if args.list:
        print(';'.join(f'{args.prefix}/{name}' for name in files))
        return 0
    for name, emit in files.items():
        write_if_changed(os.path.join(args.out, args.prefix, name), emit(lib, args.prefix))
    return 0


if __name__ == '__main__':
    sys.exit(main())
