#!/usr/bin/env python3
"""The folders of src/ stand on floors, and an include goes only down.

    tests/layers.py SRC

Each folder may include its own headers and those of folders on lower
floors, never of its own floor or above; app/ is the top, included by
main.cpp alone; core/ is the ground and includes nothing else. A new folder
must be given its floor here. Exits 1, naming every include that breaks the
rule.
"""
import os
import re
import sys

FLOORS = {
    "core": 1,
    "sequence": 2,
    "stats": 2,
    "tuples": 2,
    "align": 3,
    "seeds": 4,
    "postproc": 4,
    "sort": 4,
    "select": 4,
    "output": 4,
    "compare": 4,
    "app": 5,
}
TOP = 6  # src/main.cpp

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"')


def main(src):
    faults = []
    folders = set()
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            relative = os.path.relpath(path, src)
            folder = relative.split(os.sep)[0] if os.sep in relative else None
            if folder is not None:
                folders.add(folder)
            floor = FLOORS.get(folder, TOP if folder is None else None)
            if floor is None:
                faults.append(f"{relative}: the folder {folder}/ has no floor in tests/layers.py")
                continue
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m or m.group(1) == folder:
                        continue
                    target = m.group(1)
                    if target not in FLOORS:
                        continue  # not a folder of src/
                    if FLOORS[target] >= floor:
                        faults.append(
                            f"{relative}:{number}: includes {target}/ (floor {FLOORS[target]}) from floor {floor}"
                        )
    for folder in FLOORS:
        if folder not in folders:
            faults.append(f"tests/layers.py gives a floor to {folder}/, which src/ does not have")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "src"))
