#!/usr/bin/env python3
"""Generates from BusinessCalls.txt and DirectExports.txt: the business-call
table (BusinessCalls.cpp), the business exports (BusinessExports.cpp), the
prototypes of every export with an X-macro list (KolapiApi.h) and the
linker version script (Kolapi.map).

usage: gen_calls.py DATA_DIR OUT_DIR [HEADER_DIR]  (headers into HEADER_DIR, by default OUT_DIR)"""
import re
import sys
from pathlib import Path

CTYPE = {"i32": "std::int32_t", "ptr": "const void*", "i64": "std::int64_t", "f64": "double", "bool": "bool",
         "wstr": "const char16_t*", "bstr": "const char16_t*"}
RAW = {"i32": "RawI32", "ptr": "RawPtr", "i64": "RawI64", "f64": "RawF64", "bool": "RawBool", "wstr": "RawWStr",
       "bstr": "RawBStr"}
KIND = {"i32": "I32", "ptr": "Ptr", "i64": "I64", "f64": "F64", "bool": "Bool", "wstr": "WStr", "bstr": "BStr"}
TARGET = "winmsg::UINT message, winmsg::HWND window, std::int32_t tag"


def fail(where, text):
    sys.exit(f"{where}: {text}")


def arg_index(token, where):
    m = re.fullmatch(r"a(\d+)", token)
    if not m:
        fail(where, f"bad argument '{token}'")
    return int(m.group(1)) - 1


def param(token, nargs, where):
    """One request parameter as a KolapiReqParam initialiser."""
    def p(kind, a=-1, b=-1, value=0, flat=None):
        for i in (a, b):
            if i >= nargs:
                fail(where, f"argument {i + 1} out of range in '{token}'")
        f = f'"TFlat{flat}"' if flat else "nullptr"
        return f"{{KolapiReqKind::{kind}, {a}, {b}, {value}, {f}}}"
    simple = {"online": "Online", "online64": "Online64", "user": "User", "sel": "Selector", "key": "Key",
              "criteria": "Criteria"}
    if token in simple:
        return p(simple[token])
    if re.fullmatch(r"-?\d+", token):
        return p("Const", value=int(token))
    if re.fullmatch(r"a\d+", token):
        return p("Arg", arg_index(token, where))
    m = re.fullmatch(r"(side|one|intshead|textshead)\((a\d+)\)", token)
    if m:
        kind = {"side": "Side", "one": "One", "intshead": "IntsHead", "textshead": "TextsHead"}[m.group(1)]
        return p(kind, arg_index(m.group(2), where))
    m = re.fullmatch(r"(ints|texts|oco)\((a\d+),(a\d+)\)", token)
    if m:
        kind = {"ints": "Ints", "texts": "Texts", "oco": "Oco"}[m.group(1)]
        return p(kind, arg_index(m.group(2), where), arg_index(m.group(3), where))
    m = re.fullmatch(r"rec\((a\d+),(\w+)\)", token)
    if m:
        return p("Rec", arg_index(m.group(1), where), flat=m.group(2))
    m = re.fullmatch(r"recs\((a\d+),(a\d+),(\w+)\)", token)
    if m:
        return p("Recs", arg_index(m.group(1), where), arg_index(m.group(2), where), flat=m.group(3))
    m = re.fullmatch(r"recshead\((a\d+),(\w+)\)", token)
    if m:
        return p("RecsHead", arg_index(m.group(1), where), flat=m.group(2))
    fail(where, f"unknown request parameter '{token}'")


def result(text, where):
    """(kind, [(selector, code, class)])"""
    if text in ("none", "poll"):
        return ("None" if text == "none" else "Poll"), []
    m = re.fullmatch(r"(-?\d+):(TRif\w+)", text)
    if m:
        return "Record", [(0, int(m.group(1)), m.group(2))]
    m = re.fullmatch(r"paged\((-?\d+),(TRif\w+)\)", text)
    if m:
        return "Paged", [(0, int(m.group(1)), m.group(2))]
    m = re.fullmatch(r"sel\((.*)\)", text)
    if m:
        choices = []
        for c in m.group(1).split(","):
            mm = re.fullmatch(r"(-?\d+)=(-?\d+):(TRif\w+)", c)
            if not mm:
                fail(where, f"bad choice '{c}'")
            choices.append((int(mm.group(1)), int(mm.group(2)), mm.group(3)))
        return "BySelector", choices
    fail(where, f"bad result '{text}'")


def parse_calls(path):
    calls = []
    for number, line in enumerate(Path(path).read_text().splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        where = f"{path}:{number}"
        cols = [c.strip() for c in line.split(" : ")]
        if len(cols) != 4:
            fail(where, "expected four columns separated by ' : '")
        head = cols[0].split()
        if len(head) != 5:
            fail(where, "expected: export class method-id minus11 selector")
        name, cls, mid, m11, sel = head
        kinds = cols[1].split()
        if kinds.count("out") != 1:
            fail(where, "exactly one out parameter")
        for k in kinds:
            if k != "out" and k not in CTYPE:
                fail(where, f"unknown kind '{k}'")
        args = [k for k in kinds if k != "out"]
        params = [] if cols[2] == "-" else [param(t, len(args), where) for t in cols[2].split()]
        rkind, choices = result(cols[3], where)
        calls.append(dict(name=name, cls=cls, mid=int(mid), m11=m11 == "y", sel=None if sel == "-" else int(sel),
                          kinds=kinds, args=args, params=params, rkind=rkind, choices=choices))
    names = [c["name"] for c in calls]
    if len(set(names)) != len(names):
        sys.exit("duplicate export names")
    return calls


def parse_direct(path):
    out = []
    for line in Path(path).read_text().splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        res, name, params = [c.strip() for c in line.split("|")]
        out.append((res, name, params))
    return out


def signature(c):
    parts = [TARGET]
    n = 0
    for k in c["kinds"]:
        if k == "out":
            parts.append("std::int32_t* callId")
        else:
            n += 1
            parts.append(f"{CTYPE[k]} a{n}")
    return ", ".join(parts)


def main():
    data, out = Path(sys.argv[1]), Path(sys.argv[2])
    headers = Path(sys.argv[3]) if len(sys.argv) > 3 else out
    calls = parse_calls(data / "BusinessCalls.txt")
    direct = parse_direct(data / "DirectExports.txt")
    out.mkdir(parents=True, exist_ok=True)
    headers.mkdir(parents=True, exist_ok=True)
    gen = "// Generated from data/BusinessCalls.txt and data/DirectExports.txt; do not edit."

    # Prototypes and the X-macro list.
    h = [gen, "#pragma once", "", "#include <cstdint>", "", '#include "broker/Kolapi/flat/FlatRecords.h"',
         '#include "broker/logger/LoggerLib.h"', '#include "platform/winmsg/WinMsg.h"', "",
         '#define KOLAPI_EXPORT extern "C" __attribute__((visibility("default")))', ""]
    entries = [(r, n, p) for r, n, p in direct] + [("std::int32_t", c["name"], signature(c)) for c in calls]
    for r, n, p in entries:
        h.append(f"KOLAPI_EXPORT {r} {n}({p}) noexcept;")
    h += ["", "// X(result, name, (parameters)) for every export: the direct ones, then the business calls.",
          "#define KOLAPI_EXPORT_LIST(X) \\"]
    for r, n, p in entries:
        h.append(f"  X({r}, {n}, ({p})) \\")
    h += ["", f"constexpr int kKolapiExportCount = {len(entries)};",
          f"constexpr int kKolapiBusinessExportCount = {len(calls)};"]
    (headers / "KolapiApi.h").write_text("\n".join(h) + "\n")

    m = ["{", "  global:"] + [f"    {n};" for _, n, _ in entries] + ["  local:", "    *;", "};"]
    (out / "Kolapi.map").write_text("\n".join(m) + "\n")

    # The table.
    t = [gen, '#include "broker/Kolapi/engine/CallTable.h"', "", "#include <cstring>", "",
         '#include "broker/Kolapi/rif/RifUserTypes.h"', "", "namespace kolapi {", "namespace {"]
    for i, c in enumerate(calls):
        if c["args"]:
            t.append(f"constexpr KolapiArgKind kArgs{i}[] = {{"
                     + ", ".join(f"KolapiArgKind::{KIND[k]}" for k in c["args"]) + "};")
        if c["params"]:
            t.append(f"constexpr KolapiReqParam kParams{i}[] = {{" + ", ".join(c["params"]) + "};")
    t += ["} // namespace", "", "const KolapiCallDesc kKolapiCalls[] = {"]
    for i, c in enumerate(calls):
        ch = [f"{{{s}, {code}, &RifClass_{cls}}}" for s, code, cls in c["choices"]]
        while len(ch) < 2:
            ch.append("{0, 0, nullptr}")
        t.append(f'    {{"{c["name"]}", "{c["cls"]}", {c["mid"]}, {str(c["m11"]).lower()}, '
                 f'{str(c["sel"] is not None).lower()}, {c["sel"] or 0}, '
                 f'{f"kArgs{i}" if c["args"] else "nullptr"}, {len(c["args"])}, '
                 f'{f"kParams{i}" if c["params"] else "nullptr"}, {len(c["params"])}, '
                 f'KolapiResultKind::{c["rkind"]}, {len(c["choices"])}, {{{", ".join(ch)}}}}},')
    t += ["};", f"const int kKolapiCallCount = {len(calls)};", "",
          "const KolapiCallDesc* FindKolapiCall(const char* exportName)", "{",
          "    for (const KolapiCallDesc& c : kKolapiCalls)",
          "        if (std::strcmp(c.Export, exportName) == 0)", "            return &c;",
          "    return nullptr;", "}", "", "} // namespace kolapi"]
    (out / "BusinessCalls.cpp").write_text("\n".join(t) + "\n")

    # The business exports.
    e = [gen, '#include "broker/Kolapi/library/KolapiApi.h"', '#include "broker/Kolapi/library/KolapiLibrary.h"', "", "using namespace kolapi;", ""]
    for i, c in enumerate(calls):
        raws = ", ".join(f"{RAW[k]}(a{n + 1})" for n, k in enumerate(c["args"]))
        e.append(f"std::int32_t {c['name']}({signature(c)}) noexcept")
        e.append("{")
        if c["args"]:
            e.append(f"    const KolapiRawArg args[] = {{{raws}}};")
            e.append(f"    return KolapiQueueBusinessExport(kKolapiCalls[{i}], {{message, window, tag}}, args, callId);")
        else:
            e.append(f"    return KolapiQueueBusinessExport(kKolapiCalls[{i}], {{message, window, tag}}, nullptr, callId);")
        e.append("}")
        e.append("")
    (out / "BusinessExports.cpp").write_text("\n".join(e))

    # For callers that drive every business export from the table: one
    # invoker per export that calls the function at `fn` with the raw values.
    conv = {"i32": "static_cast<std::int32_t>(a[{n}].I)", "ptr": "a[{n}].P", "i64": "a[{n}].I",
            "f64": "a[{n}].D", "bool": "a[{n}].I != 0", "wstr": "static_cast<const char16_t*>(a[{n}].P)",
            "bstr": "static_cast<const char16_t*>(a[{n}].P)"}
    v = [gen, "// { export, invoker(fn, target, raw arguments, call id out) }"]
    for c in calls:
        vals, n = [], 0
        for k in c["kinds"]:
            if k == "out":
                vals.append("out")
            else:
                vals.append(conv[k].format(n=n))
                n += 1
        call = ", ".join(["t.Message", "t.Window", "t.Tag"] + vals)
        v.append(f'{{"{c["name"]}", [](void* fn, const kolapi::TDeliveryTarget& t, '
                 f'const kolapi::KolapiRawArg* a, std::int32_t* out) -> std::int32_t {{ (void)a; '
                 f'return reinterpret_cast<decltype(&{c["name"]})>(fn)({call}); }}}},')
    (out / "BusinessExportCalls.inc").write_text("\n".join(v) + "\n")


if __name__ == "__main__":
    main()
