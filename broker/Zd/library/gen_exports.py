#!/usr/bin/env python3
"""Generates the export prototypes, the linker version script and the
table-driven export test cases from Exports.txt.

usage: gen_exports.py EXPORTS_FILE OUT_DIR [HEADER_DIR]  (the header into HEADER_DIR, by default OUT_DIR)"""
import re
import sys
from pathlib import Path

RECORD = re.compile(r"\b((?:T|Zd)[A-Z]\w*)")


def qualify(text):
    return RECORD.sub(r"zd::\1", text)


def parse(path):
    exports = []
    for number, line in enumerate(Path(path).read_text().splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        cols = [c.strip() for c in line.split("|")]
        if len(cols) < 4:
            sys.exit(f"{path}:{number}: expected at least 4 columns")
        result, name, params, before = cols[:4]
        effect = cols[4] if len(cols) > 4 else ""
        plist = [p.strip() for p in params.split(",")] if params else []
        types = []
        for p in plist:
            m = re.match(r"(.*?)(\w+)$", p)
            if not m:
                sys.exit(f"{path}:{number}: bad parameter '{p}'")
            types.append(m.group(1).strip())
        exports.append(dict(result=result, name=name, params=plist, types=types,
                            before=before, effect=effect))
    return exports


def argument(ctype, effect, used):
    if "*" in ctype:
        if effect and "const" not in ctype and not used[0]:
            used[0] = True
            return f"reinterpret_cast<{qualify(ctype)}>(buffer.Data)"
        return "nullptr"
    return "0.0" if ctype == "double" else "0"


def main():
    source, out = sys.argv[1], Path(sys.argv[2])
    headers = Path(sys.argv[3]) if len(sys.argv) > 3 else out
    exports = parse(source)
    names = [e["name"] for e in exports]
    if len(set(names)) != len(names):
        sys.exit("duplicate export names")
    out.mkdir(parents=True, exist_ok=True)
    headers.mkdir(parents=True, exist_ok=True)

    h = ["// Generated from Exports.txt; do not edit.", "#pragma once", "",
         "#include <cstdint>", "", '#include "broker/Zd/common/Records.h"', "",
         '#define ZDAPI_EXPORT extern "C" __attribute__((visibility("default")))', ""]
    for e in exports:
        h.append(f"ZDAPI_EXPORT {qualify(e['result'])} {e['name']}({qualify(', '.join(e['params']))});")
    h += ["", "// X(result, name, (parameters)) for every export, in table order.",
          "#define ZD_EXPORT_LIST(X) \\"]
    for e in exports:
        h.append(f"  X({qualify(e['result'])}, {e['name']}, ({qualify(', '.join(e['params']))})) \\")
    h.append("")
    h.append(f"constexpr int kZdExportCount = {len(exports)};")
    (headers / "ZdApi.h").write_text("\n".join(h) + "\n")

    m = ["{", "  global:"] + [f"    {n};" for n in names] + ["  local:", "    *;", "};"]
    (out / "Zd.map").write_text("\n".join(m) + "\n")

    c = ["// Generated from Exports.txt; do not edit.",
         "// { name, is the start, is a result-view export, call with empty arguments }"]
    for e in exports:
        types = ", ".join(qualify(t) for t in e["types"])
        used = [False]
        args = ", ".join(argument(t, e["effect"], used) for t in e["types"])
        fn = f"reinterpret_cast<{qualify(e['result'])} (*)({types})>(symbol)"
        body = []
        if e["effect"]:
            body.append("TExportBuffer buffer;")
        if e["before"] == "start" or e["before"] == "-":
            if e["before"] == "start":
                body.append("(void)symbol; return std::string();")
            else:
                body.append(f"{fn}({args});")
                check = f'buffer.Expect("{e["effect"]}")' if e["effect"] else "std::string()"
                body.append(f"return {check};")
        else:
            body.append(f"return ExpectResult({fn}({args}), {e['before']});")
        start = "true" if e["before"] == "start" else "false"
        view = "true" if e["name"].startswith("ZdAPI_FR_") else "false"
        c.append(f'{{"{e["name"]}", {start}, {view}, [](void* symbol) -> std::string {{ {" ".join(body)} }}}},')
    (out / "ZdExportCases.inc").write_text("\n".join(c) + "\n")


if __name__ == "__main__":
    main()
