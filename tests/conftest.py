import os
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
HOST_SIM = ROOT / "host_sim"
# The oracles and helpers the tests import by their own names.
ORACLES = ROOT / "tests" / "oracles"
for folder in (ORACLES, HOST_SIM):
    if str(folder) not in sys.path:
        sys.path.insert(0, str(folder))

try:
    from hypothesis import settings

    settings.register_profile("default", max_examples=300, deadline=None)
    settings.register_profile("sanitized", max_examples=60, deadline=None)
    settings.load_profile(os.environ.get("HYPOTHESIS_PROFILE", "default"))
except ImportError:  # hypothesis is a test extra; plain runs without it still collect
    pass


def pytest_report_header(config):
    lines = []
    for name in ("Tolvane", "Add_strategy_Tolvane", "tolvane_analysis._exact"):
        try:
            spec = __import__("importlib.util").util.find_spec(name)
        except Exception as exc:  # a broken build should still show in the header
            lines.append(f"{name}: {exc!r}")
            continue
        lines.append(f"{name}: {spec.origin if spec else 'not found'}")
    return lines


def pytest_configure(config):
    # A sanitized run must test the sanitized build, not the installed wheel.
    expected = os.environ.get("TOLVANE_EXPECT_BUILD_DIR")
    if expected:
        import Tolvane
        import tolvane_analysis._exact

        for module in (Tolvane, tolvane_analysis._exact):
            origin = pathlib.Path(module.__file__).resolve()
            if pathlib.Path(expected).resolve() not in origin.parents:
                raise RuntimeError(f"{module.__name__} loaded from {origin}, expected a build under {expected}")
