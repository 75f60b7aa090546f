#!/usr/bin/env python3
"""The order request's plain property getters and puts, from data/order_request_properties.csv.

Each row names an IKvOrderRequest property and the order request field it
reads, named as in the engine's field table (--fields). The type library
(--typelib, read with the type-table generator's parser, --parser) gives the
property's type and whether it has a put; a put stores through the field's
setter, Set and the field's name without its orfi prefix. Writes
OUT/KvOrderRequestProperties.inc, for the order request unit to expand:
  KV_REQUEST_FIELD(Property, Type, orfiField)         the getter
  KV_REQUEST_PUT(Property, Type, SetField)            a put of a plain value
  KV_REQUEST_PUT_CODE(Property, kvEnum, SetField, N)  a put of an enumeration's
                                                      code, which must lie in 0..N
"""

import argparse
import csv
import os
import re
import sys

sys.dont_write_bytecode = True  # the source tree stays clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'typelib', 'gen'))
from typelib_loader import load_parser  # noqa: E402

PLAIN = ('BSTR', 'CY', 'DATE', 'I4', 'BOOL')
IDENT = re.compile(r'^[A-Za-z][A-Za-z0-9]*$')


def field_members(path):
    with open(path, encoding='utf-8', newline='') as f:
        return {row['member'] for row in csv.DictReader(f)}


def last_code(lib, enum, where):
    """The highest value of an enumeration whose values run from 0 without a gap."""
    values = sorted(v for _, v in next(e for e in lib.enums if e[0] == enum)[2])
    if values != list(range(len(values))):
        raise ValueError(f'{where}: {enum} does not run from 0 without a gap')
    return values[-1]


def emit(tl, lib, rows_path, fields):
    itf = lib.by_name['IKvOrderRequest']
    gets = {m.name: m.params[-1].type for m in itf.members if m.kind == 'propget' and len(m.params) == 1}
    puts = {m.name: m.params[-1].type for m in itf.members if m.kind == 'propput' and len(m.params) == 1}
    enums = tl.enum_names(lib)
    out, seen = ['// Generated from order_request_properties.csv; edit the data file instead.'], set()
    with open(rows_path, encoding='utf-8', newline='') as f:
        reader = csv.DictReader(f)
        if reader.fieldnames != ['property', 'field']:
            raise ValueError(f'{rows_path}: the columns are property,field')
        for number, row in enumerate(reader, 2):
            where = f'{rows_path}:{number}'
            name, field = row['property'], row['field']
            if name in seen:
                raise ValueError(f'{where}: {name} given twice')
            if name not in gets:
                raise ValueError(f'{where}: IKvOrderRequest has no property {name}')
            if not IDENT.match(field) or field not in fields:
                raise ValueError(f'{where}: "{field}" is no order request field')
            type_ = gets[name]
            if type_ not in PLAIN and type_ not in enums:
                raise ValueError(f'{where}: {name} is {type_}, which no field holds as it stands')
            if name in puts and puts[name] != type_:
                raise ValueError(f'{where}: the put of {name} takes {puts[name]}, its get gives {type_}')
            seen.add(name)
            ctype = (f'{lib.namespace}::' if type_ in enums else '') + tl.ctype(lib, type_)
            out.append(f'KV_REQUEST_FIELD({name}, {ctype}, {field})')
            if name not in puts:
                continue
            setter = 'Set' + field[len('orfi'):]
            if type_ in enums:
                out.append(f'KV_REQUEST_PUT_CODE({name}, {type_}, {setter}, {last_code(lib, type_, where)})')
            else:
                out.append(f'KV_REQUEST_PUT({name}, {ctype}, {setter})')
    return '\n'.join(out) + '\n'


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    for option in ('--parser', '--typelib', '--data', '--fields', '--out'):
        ap.add_argument(option, required=True)
    args = ap.parse_args()
    tl = load_parser(args.parser)
    try:
        text = emit(tl, tl.parse(args.typelib), args.data, field_members(args.fields))
    except (tl.DefinitionError, ValueError, KeyError) as e:
        print(f'gen_request_properties: {e}', file=sys.stderr)
        return 1
    tl.write_if_changed(os.path.join(args.out, 'KvOrderRequestProperties.inc'), text)
    return 0


if __name__ == '__main__':
    sys.exit(main())
