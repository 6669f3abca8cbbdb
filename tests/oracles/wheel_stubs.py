"""Where a wheel carries each stub and the package's type marker, and the
one source in the tree each comes from."""

import pathlib

ROOT = pathlib.Path(__file__).resolve().parents[2]
STUBS = ROOT / "stubs"
PACKAGE = ROOT / "analysis" / "tolvane_analysis"

# Beside a top-level module for editors, and as its stub-only package for mypy.
WHEEL_STUBS = {
    "Tolvane.pyi": STUBS / "Tolvane.pyi",
    "Tolvane-stubs/__init__.pyi": STUBS / "Tolvane.pyi",
    "Add_strategy_Tolvane.pyi": STUBS / "Add_strategy_Tolvane.pyi",
    "Add_strategy_Tolvane-stubs/__init__.pyi": STUBS / "Add_strategy_Tolvane.pyi",
    "tolvane_analysis/_exact.pyi": PACKAGE / "_exact.pyi",
    "tolvane_analysis/py.typed": PACKAGE / "py.typed",
}
