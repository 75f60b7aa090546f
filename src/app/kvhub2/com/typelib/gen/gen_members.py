#!/usr/bin/env python3
"""The COM objects' member declarations and interface maps, from the type library.

Reads the library with the type-table generator's parser (--parser) and writes
OUT/kvtlb/kvhub2Members.h, which defines for each interface I that is not a
dispinterface:
  KVTLB_I_MEMBERS  I's own members, declared as overrides of a class in
                   another namespace (the library's types qualified)
  KVTLB_I_ENTRIES  the interface-map entries of an object that serves I:
                   I, then each interface it derives from reached through I,
                   IDispatch last
and KVTLB_MEMBERS(I), KVTLB_ENTRIES(I) that name them, so that an object's
header does not write out again what the library lists.
"""

import argparse
import os
import sys

sys.dont_write_bytecode = True  # the source tree stays clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from typelib_loader import load_parser  # noqa: E402


def qualified(tl, lib, type_):
    ns = lib.namespace
    if tl.array_element(type_):
        return 'com::SAFEARRAY*'
    if type_ in lib.by_name or type_ in tl.enum_names(lib):
        return f'{ns}::' + tl.ctype(lib, type_)
    return tl.ctype(lib, type_)


def declaration(tl, lib, member):
    params = []
    for p in member.params:
        t = qualified(tl, lib, p.type)
        params.append(f'{t}* {p.name}' if p.ref else f'{t} {p.name}')
    return f'com::HRESULT {member.cname}({", ".join(params)}) override;'


def chain(lib, itf):
    out = []
    base = itf.base
    while base in lib.by_name:
        out.append(base)
        base = lib.by_name[base].base
    return out, base


def emit(tl, lib):
    ns = lib.namespace
    out = [f'// Generated from the {lib.name} interface definitions; edit the data file instead.', '#pragma once', '',
           f'#define KVTLB_MEMBERS(I) KVTLB_##I##_MEMBERS', f'#define KVTLB_ENTRIES(I) KVTLB_##I##_ENTRIES', '']
    for itf in lib.interfaces:
        if itf.dispatch_only:
            continue
        lines = [declaration(tl, lib, m) for m in itf.members]
        out.append(f'#define KVTLB_{itf.name}_MEMBERS' + ''.join(f' \\\n    {line}' for line in lines))
        out.append('')
        bases, root = chain(lib, itf)
        entries = [f'COM_INTERFACE_ENTRY({ns}::{itf.name})']
        entries += [f'COM_INTERFACE_ENTRY2({ns}::{b}, {ns}::{itf.name})' for b in bases]
        if root in tl.BASE_INTERFACES and root != 'IUnknown':
            entries.append(f'COM_INTERFACE_ENTRY2(com::{root}, {ns}::{itf.name})')
        out.append(f'#define KVTLB_{itf.name}_ENTRIES' + ''.join(f' \\\n    {e}' for e in entries))
        out.append('')
    return '\n'.join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument('--parser', required=True, help="the type-table generator, whose parser reads the library")
    ap.add_argument('--input', required=True)
    ap.add_argument('--out', required=True)
    args = ap.parse_args()
    tl = load_parser(args.parser)
    try:
        lib = tl.parse(args.input)
    except (tl.DefinitionError, ValueError, IndexError, KeyError) as e:
        print(f'gen_members: {e}', file=sys.stderr)
        return 1
    tl.write_if_changed(os.path.join(args.out, lib.namespace, f'{lib.name}Members.h'), emit(tl, lib))
    return 0


if __name__ == '__main__':
    sys.exit(main())
