#!/usr/bin/python3
"""Checks what a Windows program says of itself: prints its version
strings, and fails unless it carries an icon and a version resource whose
product and file versions are VERSION and whose product name and company
are set. Usage: pe_resources.py VERSION PROGRAM..."""
import sys

import pefile

RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16


def check(path: str, version: str) -> list:
    pe = pefile.PE(path)
    resources = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    kinds = {entry.id for entry in (resources.entries if resources else [])}
    problems = [f"no {name}" for kind, name in
                ((RT_ICON, "icon"), (RT_GROUP_ICON, "icon group"),
                 (RT_VERSION, "version resource")) if kind not in kinds]
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for block in info:
            for table in getattr(block, "StringTable", []):
                strings.update({k.decode(): v.decode()
                                for k, v in table.entries.items()})
    print(path.rsplit("/", 1)[-1] + ":",
          ", ".join(f"{k}={v}" for k, v in sorted(strings.items())))
    for key in ("ProductVersion", "FileVersion"):
        if strings.get(key) != version:
            problems.append(f"{key} is {strings.get(key)!r}, not {version}")
    for key in ("ProductName", "CompanyName", "FileDescription"):
        if not strings.get(key):
            problems.append(f"no {key}")
    return problems


def main() -> int:
    version, programs = sys.argv[1], sys.argv[2:]
    failed = False
    for path in programs:
        for problem in check(path, version):
            print(f"{path}: {problem}", file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
