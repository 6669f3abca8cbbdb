"""The Tolvane strategy's form installer: importing it inserts the strategy's
list entry, controls and script into the host's form page and form script.
Failures are printed lines, never errors. The built module carries no
docstrings; these are for editors."""

import os as os
import sys as sys

def add_code_after_line(file_path: str, code_to_add: str, target_line: str) -> None:
    """Inserts `code_to_add` into the file right after the first line holding `target_line`."""
def add_code_after_two_lines(file_path: str, code_to_add: str, target_line: str) -> None:
    """Inserts `code_to_add` into the file after the first line holding `target_line` and the line after it."""
def add_code_after_three_lines(file_path: str, code_to_add: str, target_line: str) -> None:
    """Inserts `code_to_add` into the file after the first line holding `target_line` and the three lines after it."""

code1: str
code2: str
code3: str
code4: str
base_path: str
file_path_html: str
file_path_js: str
