#!/usr/bin/env python3
"""Writes TZDB.xml, the time-zone database, from the system's time-zone data.

usage: tzdb_from_system.py ZONES_FILE ZONEINFO_DIR OUTPUT

Each line of ZONES_FILE names a zone and the zone of ZONEINFO_DIR (compiled
TZif files) it is made from. Every change of offset from 1970 on becomes a
component of its own at that moment; the zone's rule for the years after its
last listed change (the POSIX TZ text at the end of the file) becomes a yearly
daylight and standard component.
"""
import os
import struct
import sys
from datetime import datetime, timedelta, timezone

FIRST = 0  # 1970-01-01: older changes are left out
WEEKDAYS = ["SU", "MO", "TU", "WE", "TH", "FR", "SA"]


def fail(text):
    sys.exit(f"tzdb_from_system: {text}")


def read_tzif(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"TZif":
        fail(f"{path} is not a compiled time-zone file")
    version = data[4:5]

    def header(at):
        return struct.unpack(">6l", data[at + 20:at + 44])

    isut, isstd, leap, timecnt, typecnt, charcnt = header(0)
    at = 44
    width = 4
    if version >= b"2":
        at += timecnt * 4 + timecnt + typecnt * 6 + charcnt + leap * 8 + isstd + isut
        isut, isstd, leap, timecnt, typecnt, charcnt = header(at)
        at += 44
        width = 8
    times = struct.unpack(f">{timecnt}{'q' if width == 8 else 'l'}", data[at:at + timecnt * width])
    at += timecnt * width
    indices = data[at:at + timecnt]
    at += timecnt
    types = []
    for i in range(typecnt):
        offset, dst, abbr = struct.unpack(">lBB", data[at + i * 6:at + i * 6 + 6])
        types.append((offset, dst, abbr))
    at += typecnt * 6
    chars = data[at:at + charcnt]
    at += charcnt + leap * (width + 4) + isstd + isut
    footer = ""
    if width == 8:
        rest = data[at:].split(b"\n")
        if len(rest) >= 2:
            footer = rest[1].decode("ascii")

    def name(index):
        return chars[index:chars.index(b"\0", index)].decode("ascii")

    types = [(offset, dst, name(abbr)) for offset, dst, abbr in types]
    return [(t, types[i]) for t, i in zip(times, indices)], types, footer


def hhmm(seconds):
    if seconds % 60:
        fail(f"offset of {seconds} s is not a whole minute")
    sign = "-" if seconds < 0 else "+"
    minutes = abs(seconds) // 60
    return f"{sign}{minutes // 60:02d}{minutes % 60:02d}"


def stamp(seconds):
    moment = datetime(1970, 1, 1, tzinfo=timezone.utc) + timedelta(seconds=seconds)
    return moment.strftime("%Y%m%dT%H%M%S")


def component(kind, start, before, after, name, rule=None):
    lines = [f"    <{kind}>", f"      <dtstart>{start}</dtstart>",
             f"      <tzoffsetfrom>{hhmm(before)}</tzoffsetfrom>", f"      <tzoffsetto>{hhmm(after)}</tzoffsetto>"]
    if rule:
        lines.append(f"      <rrule>{rule}</rrule>")
    lines += [f"      <tzname>{name}</tzname>", f"    </{kind}>"]
    return lines


def posix_offset(text):
    """[+-]hh[:mm[:ss]] as seconds."""
    sign = -1 if text.startswith("-") else 1
    parts = [int(p) for p in text.lstrip("+-").split(":")]
    parts += [0] * (3 - len(parts))
    return sign * (parts[0] * 3600 + parts[1] * 60 + parts[2])


def split_posix(footer):
    """The names, offsets and rules of a POSIX TZ text such as AEST-10AEDT,M10.1.0,M4.1.0/3."""
    def name(at):
        if footer[at] == "<":
            end = footer.index(">", at)
            return footer[at + 1:end], end + 1
        end = at
        while end < len(footer) and footer[end].isalpha():
            end += 1
        return footer[at:end], end

    def offset(at):
        end = at
        while end < len(footer) and (footer[end] in "+-:" or footer[end].isdigit()):
            end += 1
        return -posix_offset(footer[at:end]), end  # POSIX counts west of Greenwich

    std_name, at = name(0)
    std, at = offset(at)
    if at >= len(footer):
        return std_name, std, None, None, None, None
    dst_name, at = name(at)
    dst = std + 3600
    if at < len(footer) and footer[at] != ",":
        dst, at = offset(at)
    rules = footer[at + 1:].split(",")
    if len(rules) != 2:
        fail(f"rule of '{footer}' is not understood")
    return std_name, std, dst_name, dst, rules[0], rules[1]


def yearly(rule):
    """Mm.w.d[/time] as (month, ordinal, weekday code, seconds after midnight)."""
    date, _, time = rule.partition("/")
    if not date.startswith("M"):
        fail(f"only month rules are written: {rule}")
    month, week, day = (int(p) for p in date[1:].split("."))
    seconds = posix_offset(time) if time else 7200
    if not 0 <= seconds < 86400:
        fail(f"a change outside its day is not written: {rule}")
    return month, -1 if week == 5 else week, WEEKDAYS[day], seconds


def zone_xml(tzid, path):
    transitions, types, footer = read_tzif(path)
    in_force = next((t for t in types if not t[1]), types[0])
    for moment, kind in transitions:
        if moment < FIRST:
            in_force = kind
    lines = ["  <timezone>", f"    <tzid>{tzid}</tzid>"]
    before = in_force
    lines += component("daylight" if before[1] else "standard", stamp(FIRST + before[0]), before[0], before[0],
                       before[2])
    last_year = 1970
    for moment, kind in transitions:
        if moment < FIRST:
            continue
        if kind[0] != before[0] or kind[1] != before[1]:
            lines += component("daylight" if kind[1] else "standard", stamp(moment + before[0]), before[0], kind[0],
                               kind[2])
        before = kind
        last_year = datetime.fromtimestamp(moment, timezone.utc).year
    std_name, std, dst_name, dst, to_dst, to_std = split_posix(footer) if footer else (None,) * 6
    if dst_name:
        year = last_year + 1
        for kind, rule, frm, to, name in (("daylight", to_dst, std, dst, dst_name),
                                          ("standard", to_std, dst, std, std_name)):
            month, ordinal, weekday, seconds = yearly(rule)
            start = f"{year:04d}0101T{seconds // 3600:02d}{seconds // 60 % 60:02d}{seconds % 60:02d}"
            lines += component(kind, start, frm, to, name, f"FREQ=YEARLY;BYMONTH={month};BYDAY={ordinal}{weekday}")
    lines.append("  </timezone>")
    return lines


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    zones_file, zoneinfo, output = sys.argv[1:]
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           "<!-- Generated at build time from the system's time-zone data: do not edit. -->", "<tzdb>"]
    with open(zones_file, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            if len(words) != 2:
                fail(f"{zones_file}:{number}: expected a name and a system zone")
            path = os.path.join(zoneinfo, words[1])
            if not os.path.isfile(path):
                fail(f"{path} is missing: the system's time-zone data (Debian's tzdata) is not installed")
            out += zone_xml(words[0], path)
    out.append("</tzdb>")
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    with open(output + ".tmp", "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
    os.replace(output + ".tmp", output)


if __name__ == "__main__":
    main()
