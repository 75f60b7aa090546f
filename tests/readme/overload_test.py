#!/usr/bin/env python3
"""The README's table of the overload rules' thresholds against the header
that holds them (src/sys/overload/OverloadLimits.h).

Every threshold of the header (an `inline constexpr` number with its unit in
a comment behind it) is a row of the table, by its name, with the same value
and unit, and the table names no other. A value of the table is a number
(commas between thousands allowed) and its unit; KB and MB are bytes.

usage: overload_test.py SOURCE_DIR
"""
import os
import re
import sys

HEADER = os.path.join('src', 'sys', 'overload', 'OverloadLimits.h')
SECTION = "### The overload rules' thresholds"
SCALES = {'KB': ('bytes', 1 << 10), 'MB': ('bytes', 1 << 20)}


def number(text):
    text = text.replace(',', '')
    return float(text) if '.' in text else int(text)


def header_thresholds(path):
    """name -> (value, unit) of each threshold the header defines."""
    text = open(path, encoding='utf-8').read()
    found = {}
    units = {'KB': 1 << 10, 'MB': 1 << 20}
    for m in re.finditer(r'^inline constexpr [\w:]+ (\w+)(?: = |\{)([^;]+?)\}?;(?:[ \t]*//[ \t]*(.*))?$', text, re.M):
        name, expression, unit = m.group(1), m.group(2).strip(), (m.group(3) or '').strip()
        # size_t{1} << 10 and the like: the number in the braces.
        expression = re.sub(r'\w+\{(\d+)\}', r'\1', expression)
        if name in units or not unit:
            continue
        if not re.fullmatch(r'[\d\s.*+<()A-Z]+', expression):
            sys.exit(f'{HEADER}: {name} = {expression} is no number this check reads')
        value = eval(expression, {'__builtins__': {}}, dict(units))  # digits, KB and MB only
        found[name] = (value, unit)
    if not found:
        sys.exit(f'{HEADER} defines no threshold')
    return found


def readme_thresholds(path):
    """name -> (value, unit, line) of each row of the README's table."""
    text = open(path, encoding='utf-8').read()
    at = text.find('\n' + SECTION + '\n')
    if at < 0:
        sys.exit(f'README.md has no section "{SECTION}"')
    body = text[at + len(SECTION) + 2:]
    end = re.search(r'^#', body, re.M)
    body = body[:end.start()] if end else body
    rows = {}
    for line in body.splitlines():
        cells = [c.strip() for c in line.strip().strip('|').split('|')]
        if len(cells) < 3 or not re.fullmatch(r'`\w+`', cells[0]):
            continue
        name = cells[0].strip('`')
        m = re.fullmatch(r'([\d,.]+) (\S+)', cells[1])
        if not m:
            sys.exit(f'README.md: the value of {name}, "{cells[1]}", is not a number and a unit')
        value, unit = number(m.group(1)), m.group(2)
        if unit in SCALES:
            unit, scale = SCALES[unit]
            value *= scale
        rows[name] = (value, unit, line)
    if not rows:
        sys.exit(f'README.md: the section "{SECTION}" has no table of thresholds')
    return rows


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else '.'
    code = header_thresholds(os.path.join(root, HEADER))
    told = readme_thresholds(os.path.join(root, 'README.md'))
    problems = []
    for name, (value, unit) in sorted(code.items()):
        if name not in told:
            problems.append(f'{name} ({value} {unit}) is in {HEADER} but not in the README\'s table')
            continue
        rvalue, runit, _ = told[name]
        if rvalue != value or runit != unit:
            problems.append(f'{name}: {HEADER} says {value} {unit}, the README {rvalue} {runit}')
    for name in sorted(set(told) - set(code)):
        problems.append(f'the README\'s table names {name}, which {HEADER} does not define')
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
