#!/usr/bin/env python3
"""Fails on an #include under src/ that its folder's row below does not allow.

usage: check_layering.py [SRC]   (default: the src/ folder beside this script's folder)

Each folder of src/ may include its own headers and those of the folders in its row, which
lists the layers below it. A folder without a row fails, so a new folder needs one. The window
libraries (GTK, GDK, WebKitGTK, JavaScriptCore, keybinder) may be included in shell alone, so
that the MCP mode never needs them.
"""
import pathlib
import re
import sys

BELOW_CORE = ["base", "platform"]
BELOW_SEARCH = BELOW_CORE + ["core", "index", "ai"]
BELOW_SHELL = BELOW_SEARCH + ["search", "organize", "commands", "update"]

ALLOWED = {
    "base": [],
    "platform": ["base"],
    "core": BELOW_CORE,
    "index": BELOW_CORE + ["core"],
    "ai": BELOW_CORE + ["core"],
    "search": BELOW_SEARCH,
    "organize": BELOW_SEARCH,
    "mcp": BELOW_SEARCH + ["search", "organize"],
    "commands": BELOW_SEARCH + ["search", "organize"],
    "update": BELOW_CORE + ["core"],
    "shell": BELOW_SHELL,
    # The process entry links the MCP side alone; the window shell is a module it loads.
    "app": BELOW_CORE + ["core", "mcp"],
}

WINDOW_HEADERS = re.compile(r"^(gtk|gdk|webkit2|webkit|JavaScriptCore|jsc)/|^keybinder")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def problems(src: pathlib.Path):
    folders = {p.name for p in src.iterdir() if p.is_dir()}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        folder = path.relative_to(src).parts[0]
        where = path.relative_to(src.parent)
        if folder not in ALLOWED:
            yield f"{where}: the folder {folder} has no row in the layering table"
            continue
        allowed = set(ALLOWED[folder]) | {folder}
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            bracket, header = match.groups()
            if WINDOW_HEADERS.match(header) and folder != "shell":
                yield f"{where}:{number}: window library header <{header}> outside shell"
                continue
            top = header.split("/", 1)[0]
            if bracket == '"' and "/" in header and top in folders and top not in allowed:
                yield f"{where}:{number}: {folder} may not include {header}"


def main() -> int:
    here = pathlib.Path(__file__).resolve().parent
    src = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else here.parent / "src"
    found = list(problems(src))
    for problem in found:
        print(problem)
    if found:
        print(f"check_layering: {len(found)} include(s) break the layering")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
