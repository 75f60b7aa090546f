#!/usr/bin/env python3
"""Generates the order request's tables.

Reads, from --data, each file in the order of its enumeration or of its steps:
- order_request_fields.csv (member, name, caption, read_only y/n): the fields;
- order_request_field_status_reasons.csv (member, text): the status reasons;
- order_request_rules.csv (member, if, status, reason): each field's
  validation steps, the fields in the order they are validated. `if` is
  `Gate` (the product's gate), or up to two tests joined by `&`, each a name
  of TRuleIf with an optional `!` and operands after `:` (`Ok:orfiMarketId`,
  `Eq:ortNew`, `Eq:orfiOrderType:otLimit`), or empty for always; `status` a
  status (Disabled, Prerequisite, Error, ReadOnly, Ok) or `Check:<name>`, a
  check of the request's own that sets it;
- order_request_actions.csv (member, when, action): what a store or a clear
  of a field sets off, a step of the request or `Clear:<member>`;
- order_request_loads.csv (load, member, kind, column, value): the fields the
  loads copy from an order row, in the order they are stored;
- order_request_response.csv (request, column, member, kind): the fields the
  order command copies;
and writes OrderRequestTables.cpp under --out. The field and reason rows keep
the file's order: the library's start-up check compares them with the
enumerations.
"""
import argparse
import csv
import sys
from pathlib import Path

STATUS = {'Disabled': 'Disabled', 'Prerequisite': 'PrerequisiteFieldNotValid', 'Error': 'Error',
          'ReadOnly': 'ReadOnly', 'Ok': 'ValueOk'}
WHEN = ('before_store', 'after_store', 'after_clear')
LOADS = {'new_head': 'LoadNewHeadCopies', 'buy': 'LoadBuyCopies', 'view_head': 'LoadViewHeadCopies', 'view_body': 'LoadViewBodyCopies',
         'work': 'LoadWorkCopies', 'amend': 'LoadAmendCopies', 'cancel': 'LoadCancelCopies'}
LOAD_KINDS = {'const': 'Const', 'text': 'Text', 'int': 'Int', 'symbol': 'Symbol'}
RESPONSES = {'all': 'ResponseAll', 'new': 'ResponseNew', 'cancel': 'ResponseCancel', 'amend': 'ResponseAmend',
             'amend_changed': 'ResponseAmendChanged'}
RESPONSE_KINDS = {'text': 'Text', 'int': 'Int', 'date': 'Date', 'flag': 'Flag'}


def read(path):
    with open(path, newline='') as f:
        return list(csv.DictReader(f))


def fail(what):
    sys.exit(f'gen_ordertables: {what}')


def c_text(s):
    return '"' + s.replace('\\', '\\\\').replace('"', '\\"') + '"'


def test(member, text):
    """One TRuleTest of `[!]Name[:operand[:operand]]`."""
    negate = text.startswith('!')
    parts = text.lstrip('!').split(':')
    name, operands = parts[0], parts[1:]
    field, value = member, '0'
    if operands and operands[0].startswith('orfi'):
        field = operands.pop(0)
    if operands:
        value = operands.pop(0)
    if operands or not name:
        fail(f'{member}: bad test {text}')
    return f'{{TRuleIf::{name}, {"true" if negate else "false"}, {field}, {value}}}'


def rule_step(r):
    member, cond, status, reason = r['member'], r['if'], r['status'], r['reason'] or 'Unknown'
    none = '{}'
    if cond == 'Gate':
        if status:
            fail(f'{member}: a gate sets no status')
        return f'{{TRuleKind::Gate, {{{none}, {none}}}, S::Disabled, R::Unknown, nullptr}}'
    if status.startswith('Check:'):
        if cond:
            fail(f'{member}: a check is taken unconditionally')
        return f'{{TRuleKind::Check, {{{none}, {none}}}, S::Disabled, R::Unknown, &TOrderRequest::Check{status[6:]}}}'
    if status not in STATUS:
        fail(f'{member}: unknown status {status}')
    tests = [test(member, t) for t in cond.split('&')] if cond else []
    if len(tests) > 2:
        fail(f'{member}: at most two tests a step')
    tests += [none] * (2 - len(tests))
    return f'{{TRuleKind::Set, {{{tests[0]}, {tests[1]}}}, S::{STATUS[status]}, R::{reason}, nullptr}}'


def rules(fields, rows):
    """The rule steps by field, and the order the fields are validated in."""
    by_member, order = {}, []
    for r in rows:
        m = r['member']
        if m not in by_member:
            order.append(m)
            by_member[m] = []
        elif order[-1] != m:
            fail(f'{m}: its steps are not together')
        by_member[m].append(r)
    members = [f['member'] for f in fields]
    for m, steps in by_member.items():
        if m not in members:
            fail(f'{m}: not a field')
        last = steps[-1]
        if last['if'] not in ('',) or not last['status']:
            fail(f'{m}: the last step must set the status unconditionally')
    if len(order) != len(members) - 1:
        fail(f'every field but orfiValid needs its rules ({len(order)} of {len(members) - 1})')
    arrays = []
    for m in order:
        arrays.append(f'    static constexpr TRuleStep Rule_{m}[] = {{')
        arrays += [f'        {rule_step(r)},' for r in by_member[m]]
        arrays += ['    };']
    out = ['const std::span<const TOrderRequest::TRuleStep> TOrderRequest::FieldRules[FieldCount] = {']
    out += [f'    TTables::Rule_{m},' if m in by_member else '    {},' for m in members]
    out += ['};', '', 'const TOrderRequest::TFieldId TOrderRequest::ValidationOrder[FieldCount - 1] = {']
    out += [f'    {m},' for m in order]
    out += ['};', '']
    return arrays, out


def actions(fields, rows):
    members = [f['member'] for f in fields]
    by = {w: {} for w in WHEN}
    for r in rows:
        if r['when'] not in by:
            fail(f'{r["member"]}: unknown time {r["when"]}')
        if r['member'] not in members:
            fail(f'{r["member"]}: not a field')
        by[r['when']].setdefault(r['member'], []).append(r['action'])
    arrays, out = [], []
    for w in WHEN:
        for m, steps in by[w].items():
            arrays.append(f'    static constexpr TFieldAction Action_{w}_{m}[] = {{')
            for a in steps:
                if a.startswith('Clear:'):
                    arrays.append(f'        {{TActionKind::Clear, nullptr, {a[6:]}}},')
                else:
                    kind = {'ValidateAll': 'Validate', 'CalculateTotal': 'Total'}.get(a, 'Run')
                    arrays.append(f'        {{TActionKind::{kind}, &TOrderRequest::{a}, {m}}},')
            arrays.append('    };')
    for w, name in zip(WHEN, ('BeforeStoreActions', 'AfterStoreActions', 'AfterClearActions')):
        out.append(f'const std::span<const TOrderRequest::TFieldAction> TOrderRequest::{name}[FieldCount] = {{')
        out += [f'    TTables::Action_{w}_{m},' if m in by[w] else '    {},' for m in members]
        out += ['};', '']
    return arrays, out


def grouped(rows, key, names, line, what):
    by = {}
    for r in rows:
        if r[key] not in names:
            fail(f'{what}: unknown group {r[key]}')
        by.setdefault(r[key], []).append(line(r))
    arrays, out = [], []
    for g, lines in by.items():
        arrays.append(f'    static constexpr {what} {names[g]}Rows[] = {{')
        arrays += [f'        {l},' for l in lines]
        arrays.append('    };')
    for g, name in names.items():
        rows_of = f'TTables::{name}Rows' if g in by else '{}'
        out.append(f'const std::span<const TOrderRequest::{what}> TOrderRequest::{name} = {rows_of};')
    return arrays, out + ['']


def load_line(r):
    kind = LOAD_KINDS.get(r['kind']) or fail(f'{r["member"]}: unknown load kind {r["kind"]}')
    column = f'TOrderViewData::{r["column"]}' if r['column'] else '0'
    return f'{{{r["member"]}, TLoadKind::{kind}, {column}, {r["value"] or "0"}}}'


def response_line(r):
    kind = RESPONSE_KINDS.get(r['kind']) or fail(f'{r["member"]}: unknown response kind {r["kind"]}')
    return f'{{{r["column"]}, {r["member"]}, TResponseKind::{kind}}}'


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--data', required=True)
    ap.add_argument('--out', required=True)
    args = ap.parse_args()
    data = Path(args.data)
    fields = read(data / 'order_request_fields.csv')
    reasons = read(data / 'order_request_field_status_reasons.csv')
    for r in fields:
        if r['read_only'] not in ('y', 'n'):
            fail(f'{r["member"]}: read_only must be y or n')
    out = ['// Generated by gen_ordertables.py from data/order_request_*.csv: do not edit.',
           '#include "app/kvhub2/engine/OrderRequest.h"', '#include "app/kvhub2/model/WendrixApiConversions.h"', '',
           'namespace ulmar {', '',
           'using S = TOrderRequest::TFieldStatus;', 'using R = TOrderRequest::TFieldStatusReason;', '',
           'const TOrderRequest::TFieldInfo TOrderRequest::FieldInfos[FieldCount] = {']
    for r in fields:
        ro = 'true' if r['read_only'] == 'y' else 'false'
        out.append(f'    {{{r["member"]}, {c_text(r["name"])}, {c_text(r["caption"])}, {ro}}},')
    out += ['};', '',
            'const TOrderRequest::TFieldStatusReasonInfo TOrderRequest::FieldStatusReasonInfos[FieldStatusReasonCount] = {']
    for r in reasons:
        out.append(f'    {{TOrderRequest::TFieldStatusReason::{r["member"]}, {c_text(r["text"])}}},')
    out += ['};', '']
    parts = [rules(fields, read(data / 'order_request_rules.csv')),
             actions(fields, read(data / 'order_request_actions.csv')),
             grouped(read(data / 'order_request_loads.csv'), 'load', LOADS, load_line, 'TLoadCopy'),
             grouped(read(data / 'order_request_response.csv'), 'request', RESPONSES, response_line, 'TResponseCopy')]
    # The rows are members of a class of the request's own, which sees its private types and steps.
    out += ['struct TOrderRequest::TTables {']
    for arrays, _ in parts:
        out += arrays
    out += ['};', '']
    for _, definitions in parts:
        out += definitions
    out += ['} // namespace ulmar', '']
    Path(args.out).mkdir(parents=True, exist_ok=True)
    target = Path(args.out) / 'OrderRequestTables.cpp'
    text = '\n'.join(out)
    if not target.exists() or target.read_text() != text:
        target.write_text(text)


if __name__ == '__main__':
    main()
