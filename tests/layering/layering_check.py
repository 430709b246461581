#!/usr/bin/env python3
"""Fails when a folder includes a header of a library above it.

The allowed direction is read from the layer diagram in
docs/architecture.md ("A <- B" lets B use A; names joined by commas or
"and" share a place, and none of them uses another). Each folder is mapped
to its library by the qvs_folder_library call in its CMakeLists.txt. The
program is one library, but its folders (core, printing, trade, pos,
purchasing, accounting, reports, exchange, shell, app) stand in the diagram
each under its own name, with their sub-folders. Test files may also
include tests/support; a program folder's tests may include any program
folder, since they drive the program as a whole, but never a library the
program sits on the wrong side of.

Usage: layering_check.py SOURCE_ROOT
"""

import os
import re
import sys

# Folders that are part of the program but not built as a folder library.
PROGRAM_FOLDERS = ("core", "printing", "trade", "pos", "purchasing", "accounting", "reports", "exchange", "shell",
                   "app")
# Names in the diagram that stand for more than one library.
ALIASES = {"managers": ["vod_managers"], "execution": ["vod_execution"]}
SOURCE_EXT = (".h", ".cpp")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def read_diagram(root):
    text = open(os.path.join(root, "docs", "architecture.md"), encoding="utf-8").read()
    section = text.split("## Layers", 1)[1]
    block = section.split("```", 2)[1]
    lines, current = [], ""
    for raw in block.splitlines():
        line = raw.strip()
        if not line:
            continue
        # A line that starts with "<-" continues the chain above it.
        if line.startswith("<-"):
            current += " " + line
        else:
            if current:
                lines.append(current)
            current = line
    if current:
        lines.append(current)
    below = {}  # library -> libraries it may use directly
    for chain in lines:
        groups = []
        for part in chain.split("<-"):
            part = re.sub(r"\(.*?\)", "", part)
            names = []
            for word in re.split(r",|\band\b", part):
                word = word.strip()
                if not word:
                    continue
                names.extend(ALIASES.get(word, [word]))
            groups.append(names)
        for lower, upper in zip(groups, groups[1:]):
            for name in upper:
                below.setdefault(name, set()).update(lower)
    return below


def allowed_closure(below):
    closure = {}

    def visit(name, seen):
        if name in closure:
            return closure[name]
        result = set()
        for lower in below.get(name, ()):
            if lower in seen:
                continue
            result.add(lower)
            result |= visit(lower, seen | {lower})
        closure[name] = result
        return result

    for name in list(below):
        visit(name, {name})
    return closure


def folder_libraries(root):
    folders = {}
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        dirnames[:] = [d for d in dirnames if not d.startswith(".") and not (rel == "." and d == "build")]
        if "CMakeLists.txt" not in filenames:
            continue
        text = open(os.path.join(dirpath, "CMakeLists.txt"), encoding="utf-8").read()
        match = re.search(r"qvs_folder_library\(\s*(\w+)", text)
        if match:
            folders[rel.replace(os.sep, "/")] = match.group(1)
    for folder in PROGRAM_FOLDERS:
        if os.path.isdir(os.path.join(root, folder)):
            folders[folder] = folder
    return folders


def sources(root, folder, folders):
    """The folder's sources, with those of sub-folders no other entry owns."""
    top = os.path.join(root, folder)
    for dirpath, dirnames, filenames in os.walk(top):
        rel = os.path.relpath(dirpath, root).replace(os.sep, "/")
        if rel != folder and rel in folders:
            dirnames[:] = []
            continue
        dirnames.sort()
        for name in sorted(filenames):
            if name.endswith(SOURCE_EXT):
                yield name, os.path.join(dirpath, name)


def owner(path, folders):
    best = None
    for folder in folders:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    allowed = allowed_closure(read_diagram(root))
    folders = folder_libraries(root)
    faults = []
    for folder, library in sorted(folders.items()):
        for name, path in sources(root, folder, folders):
            is_test = "_test" in name
            text = open(path, encoding="utf-8", errors="replace").read()
            for header in INCLUDE_RE.findall(text):
                if is_test and header.startswith("tests/support/"):
                    continue
                target_folder = owner(header, folders)
                if target_folder is None or target_folder == folder:
                    continue
                target = folders[target_folder]
                if target == library or target in allowed.get(library, set()):
                    continue
                if is_test and library in PROGRAM_FOLDERS and target in PROGRAM_FOLDERS:
                    continue
                # Tests may use the libraries their program links besides
                # their own, but never one above their folder.
                faults.append(f"{os.path.relpath(path, root)}: {library} includes {header} of {target}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layer order of docs/architecture.md")
        return 1
    print(f"layering holds for {len(folders)} folders")
    return 0


if __name__ == "__main__":
    sys.exit(main())
