"""Runs the installer in a child interpreter.

Importing the installer rewrites the form files it finds, so the test process
never imports it: each child gets its own copy of the form through
sys._MEIPASS (or its own copy of the module) and reports back on stdout.
"""

import dataclasses
import os
import pathlib
import re
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
FORM = ROOT / "host_sim" / "form"
MODULE = "Add_strategy_Tolvane"
FORM_FILES = ("index.html", "scripts.js")
_MARK = "--- installer imported ---"


@dataclasses.dataclass
class Run:
    at_import: str  # what the import printed
    after: str  # what `body` printed
    stderr: str
    returncode: int


def run_child(cwd, body="", *, meipass=None, path_entry=None, before_import=""):
    """Imports the installer in a fresh interpreter, then runs `body` there."""
    lines = ["import json, os, sys"]
    if path_entry is not None:
        lines.append(f"sys.path.insert(0, {str(path_entry)!r})")
    if meipass is not None:
        lines.append(f"sys._MEIPASS = {str(meipass)!r}")
    lines += [before_import, f"import {MODULE} as installer", f"print({_MARK!r}, flush=True)", body]
    done = subprocess.run(
        [sys.executable, "-c", "\n".join(lines)],
        capture_output=True, text=True, cwd=cwd, timeout=120,
    )
    at_import, _, after = done.stdout.partition(_MARK + "\n")
    return Run(at_import, after, done.stderr, done.returncode)


def copy_form(folder, line_end="\n"):
    """A copy of the sample form, its line ends rewritten to `line_end`."""
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    for name in FORM_FILES + ("style.css",):
        data = (FORM / name).read_bytes()
        (folder / name).write_bytes(data.replace(b"\n", line_end.encode()))
    return folder


def snapshot(folder):
    """Every file's bytes (None for a folder), so that a left-over temporary
    file shows too."""
    return {p.name: p.read_bytes() if p.is_file() else None
            for p in sorted(pathlib.Path(folder).iterdir())}


def module_file():
    """The built extension module, located without importing it."""
    from importlib.util import find_spec

    spec = find_spec(MODULE)
    assert spec is not None and spec.origin, f"{MODULE} is not importable"
    return pathlib.Path(spec.origin)


def copy_module(folder):
    shutil.copy2(module_file(), folder)
    return pathlib.Path(folder)


# --- the insertion rules, written independently of the module ---------------

def lines_of(text):
    """Lines as a text-mode read gives them: every line end a line feed, kept."""
    text = text.replace("\r\n", "\n").replace("\r", "\n")
    return re.findall(r"[^\n]*\n|[^\n]+\Z", text)


def insert_after(text, block, anchor, copied):
    """`text` with `block` after the first line holding `anchor` and the
    `copied` lines after it (0: the anchor's own line feed gives way to the
    block's). None where a line to copy is missing."""
    lines = lines_of(text)
    at = next(i for i, line in enumerate(lines) if anchor in line)
    head, tail = lines[: at + 1], lines[at + 1:]
    if copied == 0:
        head[-1] = head[-1].removesuffix("\n")
    elif tail:
        if len(tail) < copied:
            return None
        head += tail[:copied]
    return "".join(head) + block + "".join(tail)


def on_disk(text):
    """Bytes of `text` written as a text-mode file writes them here."""
    import locale

    return text.replace("\n", os.linesep).encode(locale.getpreferredencoding(False))
