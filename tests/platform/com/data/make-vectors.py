#!/usr/bin/env python3
# Writes the pinned vectors of the DATE and code-page tests from Python's own
# datetime and codecs: date-vectors.txt and cp1252-vectors.txt beside it.
# Rerun only to extend the vectors; the tests read the files as committed.
import datetime
import os
import random

here = os.path.dirname(os.path.abspath(__file__))
epoch = datetime.datetime(1899, 12, 30)


def ole_date(dt):
    delta = dt - epoch
    ms = delta.seconds * 1000 + delta.microseconds // 1000
    frac = ms / 86400000
    # Before the epoch the fraction counts away from zero.
    return delta.days + frac if delta.days >= 0 else delta.days - frac


fixed = [
    datetime.datetime(1899, 12, 30),
    datetime.datetime(1899, 12, 30, 6),
    datetime.datetime(1899, 12, 29, 6),
    datetime.datetime(1899, 12, 29),
    datetime.datetime(1899, 12, 28, 18),
    datetime.datetime(1899, 12, 31, 23, 59, 59, 999000),
    datetime.datetime(1900, 2, 28),
    datetime.datetime(1900, 3, 1),
    datetime.datetime(2000, 2, 29, 12),
    datetime.datetime(1970, 1, 1),
    datetime.datetime(100, 1, 1),
    datetime.datetime(100, 1, 1, 0, 0, 0, 1000),
    datetime.datetime(9999, 12, 31, 23, 59, 59, 999000),
]
rng = random.Random(25)
lo = datetime.datetime(100, 1, 1)
span = (datetime.datetime(9999, 12, 31, 23, 59, 59) - lo).total_seconds()
rand = [lo + datetime.timedelta(milliseconds=rng.randrange(int(span * 1000))) for _ in range(400)]

with open(os.path.join(here, "date-vectors.txt"), "w") as f:
    f.write("# year month day hour minute second millisecond date (python3 datetime)\n")
    for dt in fixed + rand:
        f.write("%d %d %d %d %d %d %d %r\n" % (dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second,
                                              dt.microsecond // 1000, ole_date(dt)))

with open(os.path.join(here, "cp1252-vectors.txt"), "w") as f:
    f.write("# byte code-point(-1 undefined) upper-byte (python3 codecs cp1252)\n")
    for b in range(256):
        try:
            c = bytes([b]).decode("cp1252")
        except UnicodeDecodeError:
            f.write("%d -1 %d\n" % (b, b))
            continue
        up = b
        u = c.upper()
        if len(u) == 1:
            try:
                up = u.encode("cp1252")[0]
            except UnicodeEncodeError:
                pass
        f.write("%d %d %d\n" % (b, ord(c), up))
