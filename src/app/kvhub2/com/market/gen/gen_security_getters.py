#!/usr/bin/env python3
"""The security object's plain property getters, from data/security_properties.csv.

Each row names an IKvSecurity property, the form its value takes and the
security field it reads (the field's name in the engine's field table, so
field Last is siLast). The form fixes the property's type, which the type
library (--typelib, read with the type-table generator's parser, --parser)
must give it. Writes OUT/KvSecurityGetters.inc, one line a property:
KV_SECURITY_<FORM>(Property, siField), for the security unit to expand.
"""

import argparse
import csv
import os
import re
import sys

sys.dont_write_bytecode = True  # the source tree stays clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'typelib', 'gen'))
from typelib_loader import load_parser  # noqa: E402

# form: the property's type in the type library
FORMS = {
    'text': 'BSTR',
    'price': 'CY',
    'currency': 'CY',
    'int64': 'I8',
    'int64_as_currency': 'CY',
    'int32': 'I4',
    'double': 'R8',
    'date': 'DATE',
    'flag': 'BOOL',
}
IDENT = re.compile(r'^[A-Za-z][A-Za-z0-9]*$')


def read_rows(path, getters):
    rows, seen = [], set()
    with open(path, encoding='utf-8', newline='') as f:
        reader = csv.DictReader(f)
        if reader.fieldnames != ['property', 'form', 'field']:
            raise ValueError(f'{path}: the columns are property,form,field')
        for number, row in enumerate(reader, 2):
            where = f'{path}:{number}'
            name, form, field = row['property'], row['form'], row['field']
            if form not in FORMS:
                raise ValueError(f'{where}: unknown form "{form}"')
            if not IDENT.match(field):
                raise ValueError(f'{where}: "{field}" is no field name')
            if name in seen:
                raise ValueError(f'{where}: {name} given twice')
            if name not in getters:
                raise ValueError(f'{where}: IKvSecurity has no property {name}')
            if getters[name] != FORMS[form]:
                raise ValueError(f'{where}: {name} is {getters[name]}, form {form} gives {FORMS[form]}')
            seen.add(name)
            rows.append((name, form, field))
    return rows


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    for option in ('--parser', '--typelib', '--data', '--out'):
        ap.add_argument(option, required=True)
    args = ap.parse_args()
    tl = load_parser(args.parser)
    try:
        lib = tl.parse(args.typelib)
        getters = {m.name: m.params[-1].type for m in lib.by_name['IKvSecurity'].members
                   if m.kind == 'propget' and len(m.params) == 1}
        rows = read_rows(args.data, getters)
    except (tl.DefinitionError, ValueError, KeyError) as e:
        print(f'gen_security_getters: {e}', file=sys.stderr)
        return 1
    out = ['// Generated from security_properties.csv; edit the data file instead.']
    out += [f'KV_SECURITY_{form.upper()}({name}, si{field})' for name, form, field in rows]
    tl.write_if_changed(os.path.join(args.out, 'KvSecurityGetters.inc'), '\n'.join(out) + '\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())
