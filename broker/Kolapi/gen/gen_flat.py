#!/usr/bin/env python3
"""Generates the flat records handed to the host from data/FlatRecords.txt:
packed structs with every offset pinned by static_asserts, the field
descriptors the conversions and the release walk, and the table of sizes
and offsets that widening the pointers to 8 bytes changes.

usage: gen_flat.py DATA_DIR OUT_DIR [HEADER_DIR]  (headers into HEADER_DIR, by default OUT_DIR)"""
import re
import sys
from pathlib import Path

POINTER = ("list:", "sublist:", "balance:", "gather:", "block:", "iptr:", "iptrnil:", "textblock")
SCALAR = {"int32": ("std::int32_t", "Int32"), "int64": ("std::int64_t", "Int64"), "double": ("double", "Double"),
          "bool8": ("std::uint8_t", "Bool8"), "float": ("float", "Float"), "uint8": ("std::uint8_t", "UInt8"), "side32": ("std::int32_t", "Side32")}


def parse(path):
    recs = {}
    order = []
    for ln in Path(path).read_text().splitlines():
        ln = ln.strip()
        if not ln or ln.startswith("#"):
            continue
        head, rows = ln.split(" : ", 1)
        name, size, src, codes, lcode, form = head.split()
        fields = []
        for r in rows.split(" ; "):
            m = re.match(r"(\d+) x (\d+) x (\d+) = (\S+) @ (-?\d+)$", r.strip())
            off, n, w, enc, frm = m.groups()
            fields.append(dict(off=int(off), n=int(n), w=int(w), enc=enc, frm=int(frm)))
        recs[name] = dict(name=name, size=int(size), src=src,
                          codes=[] if codes == "-" else [int(c) for c in codes.split(",")],
                          list=int(lcode), quote=form == "quote", fields=fields)
        order.append(name)
    return recs, order


def is_pointer(enc):
    return enc.startswith(POINTER)


def target(enc):
    return enc.split(":", 1)[1] if ":" in enc else None


def layout(recs, name, memo):
    if name in memo:
        return memo[name]
    r = recs[name]
    cur = 0
    expect = 0
    for f in r["fields"]:
        if f["off"] != expect:
            sys.exit(f"{name}: gap before offset {f['off']}")
        expect += f["n"] * f["w"]
        if is_pointer(f["enc"]):
            nw = 8
        elif f["enc"].startswith("inline:"):
            nw = layout(recs, target(f["enc"]), memo)
        else:
            nw = f["w"]
        f["noff"], f["nw"] = cur, nw
        cur += f["n"] * nw
    if expect != r["size"]:
        sys.exit(f"{name}: fields cover {expect} of {r['size']} bytes")
    memo[name] = cur
    return cur


def members(r):
    out = []
    for f in r["fields"]:
        enc = f["enc"]
        for k in range(f["n"]):
            off = f["noff"] + k * f["nw"]
            fld = f["frm"] + k
            if enc in SCALAR:
                out.append((SCALAR[enc][0], f"F{fld}", "", off))
            elif enc.startswith("text["):
                out.append(("char16_t", f"F{fld}", f"[{int(enc[5:-1])}]", off))
            elif enc == "zero":
                out.append(("std::uint8_t", f"Zero{f['off']}", f"[{f['w']}]", off))
            elif enc == "icount":
                out.append(("std::int32_t", f"F{fld}Count", "", off))
            elif enc in ("iptr:int32",):
                out.append(("std::int32_t*", f"F{fld}Items", "", off))
            elif enc == "iptr:text256":
                out.append(("char16_t*", f"F{fld}Items", "", off))
            elif enc.startswith(("iptr:", "iptrnil:")):
                out.append((f"TFlat{target(enc)}*", f"F{fld}Items", "", off))
            elif enc.startswith("block:"):
                out.append((f"TFlat{target(enc)}*", f"F{fld}", "", off))
            elif enc == "textblock":
                out.append(("char16_t*", f"F{fld}", "", off))
            elif enc.startswith(("list:", "sublist:", "balance:")):
                out.append(("TFlatList*", f"F{fld}", "", off))
            elif enc.startswith("gather:"):
                out.append(("TFlatList*", f"G{f['off']}", "", off))
            elif enc.startswith("inline:"):
                out.append((f"TFlat{target(enc)}", f"F{fld}", "", off))
            else:
                sys.exit(f"{r['name']}: unknown encoding {enc}")
    return out


def enc_name(enc):
    if enc in SCALAR:
        return SCALAR[enc][1]
    if enc.startswith("text["):
        return "Text"
    return {"zero": "Zero", "icount": "InlineCount", "iptr:int32": "InlineInt32s", "iptr:text256": "InlineTexts",
            "textblock": "TextBlock"}.get(enc) or {
        "list": "List", "sublist": "SubList", "balance": "BalanceList", "gather": "Gather", "block": "Block",
        "iptr": "InlineRecords", "iptrnil": "InlineRecordsNil", "inline": "Inline"}[enc.split(":")[0]]


def main():
    data, out = Path(sys.argv[1]), Path(sys.argv[2])
    headers = Path(sys.argv[3]) if len(sys.argv) > 3 else out
    out.mkdir(parents=True, exist_ok=True)
    headers.mkdir(parents=True, exist_ok=True)
    recs, order = parse(data / "FlatRecords.txt")
    memo = {}
    for n in order:
        layout(recs, n, memo)
    # Structs must be declared after the records they hold inline.
    emitted, seq = set(), []

    def visit(n):
        if n in emitted:
            return
        for f in recs[n]["fields"]:
            if f["enc"].startswith("inline:"):
                visit(target(f["enc"]))
        emitted.add(n)
        seq.append(n)
    for n in order:
        visit(n)

    h = ["// Generated by gen_flat.py from data/FlatRecords.txt; do not edit.",
         "// The flat records handed to the host: packed, little-endian, pointers",
         "// widened to 8 bytes (see kFlatWidened for every size that changes).", "#pragma once", "",
         "#include <cstddef>", "#include <cstdint>", "", "namespace kolapi {", "",
         "#pragma pack(push, 1)", "// The usual list form: {int32 count; pointer to count elements}.",
         "struct TFlatList {", "    std::int32_t Count;", "    void* Items;", "};",
         "// The quote-list form (code -198): element pointer first.",
         "struct TFlatQuoteList {", "    void* Items;", "    std::int32_t Count;", "};", ""]
    for n in order:
        h.append(f"struct TFlat{n};")
    h.append("")
    for n in seq:
        h.append(f"struct TFlat{n} {{")
        for t, m, arr, off in members(recs[n]):
            h.append(f"    {t} {m}{arr};")
        h.append("};")
    h += ["#pragma pack(pop)", "", "static_assert(sizeof(TFlatList) == 12 && sizeof(TFlatQuoteList) == 12);"]
    for n in seq:
        h.append(f"static_assert(sizeof(TFlat{n}) == {memo[n]});")
        for t, m, arr, off in members(recs[n]):
            h.append(f"static_assert(offsetof(TFlat{n}, {m}) == {off});")
    h += ["", "}  // namespace kolapi", ""]
    (headers / "FlatRecordsGen.h").write_text("\n".join(h))

    c = ["// Generated by gen_flat.py from data/FlatRecords.txt; do not edit.",
         '#include "broker/Kolapi/flat/FlatDescriptors.h"', "", '#include "broker/Kolapi/rif/RifUserTypes.h"', "",
         "namespace kolapi {", ""]
    for n in order:
        c.append(f"extern const FlatRecordDesc FlatDesc_{n};")
    c.append("")
    for n in order:
        r = recs[n]
        c.append(f"static const FlatFieldDesc {n}Fields[] = {{")
        for f in r["fields"]:
            t = target(f["enc"])
            tgt = f"&FlatDesc_{t}" if t and t in recs else "nullptr"
            units = int(f["enc"][5:-1]) if f["enc"].startswith("text[") else 0
            c.append(f"    {{{f['noff']}, {f['n']}, {f['nw']}, FlatEnc::{enc_name(f['enc'])}, {f['frm']}, {units}, {tgt}}},")
        c.append("};")
        src = f"&RifClass_TRif{r['src']}"
        c.append(f'const FlatRecordDesc FlatDesc_{n}{{"TFlat{n}", {memo[n]}, {r["size"]}, {src}, {n}Fields, '
                 f'{len(r["fields"])}}};')
    c += ["", "const FlatCodeDesc kFlatRecordCodes[] = {"]
    for n in order:
        r = recs[n]
        for code in r["codes"]:
            c.append(f"    {{{code}, FlatShape::Record, &FlatDesc_{n}}},")
        if r["list"]:
            shape = "QuoteList" if r["quote"] else "List"
            c.append(f"    {{{r['list']}, FlatShape::{shape}, &FlatDesc_{n}}},")
    c += ["};", "const int kFlatRecordCodeCount = sizeof(kFlatRecordCodes) / sizeof(kFlatRecordCodes[0]);", ""]
    c += ["const FlatRecordDesc* const kFlatAllRecords[] = {"] + [f"    &FlatDesc_{n}," for n in order]
    c += ["};", f"const int kFlatAllRecordCount = {len(order)};", ""]
    c += ["// Records whose size or field offsets change with 8-byte pointers:",
          "// {record, size as the host's 32-bit layout gives it, size here}.",
          "const FlatWidened kFlatWidened[] = {"]
    nw = 0
    for n in order:
        if memo[n] != recs[n]["size"]:
            c.append(f'    {{"TFlat{n}", {recs[n]["size"]}, {memo[n]}}},')
            nw += 1
    c += ["};", f"const int kFlatWidenedCount = {nw};", "", "}  // namespace kolapi", ""]
    (out / "FlatRecords.cpp").write_text("\n".join(c))


def gen_codes(data, out):
    names = {"none": "kNone", "plain": "kPlain", "plainlist": "kPlainList", "pointer16": "kPointer16",
             "pointer78": "kPointer78", "paged": "kPaged"}
    c = ["// Generated by gen_flat.py from data/FlatCodes.txt; do not edit."]
    seen = set()
    for ln in (data / "FlatCodes.txt").read_text().splitlines():
        if not ln.strip() or ln.startswith("#"):
            continue
        shape, codes = ln.split(":")
        shape = shape.strip()
        seen.add(shape)
        c.append(f"constexpr std::int32_t {names[shape]}[] = {{{', '.join(codes.split())}}};")
    for shape, n in names.items():
        if shape not in seen:
            sys.exit(f"FlatCodes.txt lacks {shape}")
    (out / "FlatCodes.inc").write_text("\n".join(c) + "\n")
    e = ["// Generated by gen_flat.py from data/ServerErrors.txt; do not edit."]
    for ln in (data / "ServerErrors.txt").read_text().splitlines():
        if not ln.strip() or ln.startswith("#"):
            continue
        code, text = ln.split(" ", 1)
        esc = text.replace("\\", "\\\\").replace('"', '\\"')
        e.append(f'{{{code}, "{esc}"}},')
    (out / "ServerErrors.inc").write_text("\n".join(e) + "\n")
    n = ["// Generated by gen_flat.py from data/FlatNotifications.txt; do not edit.",
         "// {kind, record type code, value count, value indexes}"]
    for ln in (data / "FlatNotifications.txt").read_text().splitlines():
        if not ln.strip() or ln.startswith("#"):
            continue
        kind, code, values = ln.split()
        vs = values.split(",")
        n.append(f"{{{kind}, {code}, {len(vs)}, {{{', '.join(vs)}}}}},")
    (out / "FlatNotifications.inc").write_text("\n".join(n) + "\n")


main()
gen_codes(Path(sys.argv[1]), Path(sys.argv[2]))
