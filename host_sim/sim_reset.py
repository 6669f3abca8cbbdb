"""One call to put every host stand-in back to a known state (for fixtures and the demo)."""

from __future__ import annotations

import Live_Graph
import Ostrel
import Percentages
import pyautogui
import sim_common


def reset_all(seed=0, *, wheel_seed=0, screen=pyautogui.DEFAULT_SIZE, out_dir=None,
              **table_options):
    """Fresh table (``Ostrel.reset(seed, **table_options)``), offline wheel
    re-seeded with ``wheel_seed`` and its script dropped, no graphs, the given
    screen size, the given output folder (None: the default folder) and an
    empty journal. Returns the new table."""
    sim_common.set_out_dir(out_dir)
    Percentages.reset(wheel_seed)
    Live_Graph.reset()
    pyautogui.reset(*screen)
    return Ostrel.reset(seed, **table_options)
