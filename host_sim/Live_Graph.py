"""Stand-in for the host's live balance graph window.

Each ``LiveGraph`` records what it is given; ``run()`` writes the balance
plot as a PNG into the output folder (matplotlib's Agg canvas, imported only
then; without matplotlib the PNG is skipped and the run still recorded).
Every graph created is appended to the module-level list ``graphs``.
"""

from __future__ import annotations

from typing import Any, NamedTuple

import sim_common
from sim_common import is_number

graphs: list["LiveGraph"] = []
"""Every LiveGraph created since the last ``reset``, in order."""


class GraphUpdate(NamedTuple):
    """One ``update_graph`` call: copies of the points (``xs``, ``ys``) as they
    were at the call, and the list objects themselves (``xs_obj``, ``ys_obj``)
    so a test can tell whether the caller passed the same growing lists."""

    name: Any
    xs: list
    ys: list
    stake: Any
    xs_obj: Any
    ys_obj: Any


class LiveGraph:
    """A recorded graph window.

    Inspection: ``title``, ``name``, ``icon_path``, ``initial_balance``,
    ``updates`` (GraphUpdate list), ``events`` (``"update"``, ``"keep_alive"``,
    ``"run"`` in call order), ``keep_alive_calls``, ``run_calls``,
    ``png_path`` (None until a PNG was written).
    """

    def __init__(self, title, name, icon_path, initial_balance):
        """Open the (pretend) window."""
        if not is_number(initial_balance):
            raise TypeError(f"initial_balance must be a number, not {initial_balance!r}")
        self.title, self.name, self.icon_path = title, name, icon_path
        self.initial_balance = initial_balance
        self.updates: list[GraphUpdate] = []
        self.events: list[str] = []
        self.keep_alive_calls = 0
        self.run_calls = 0
        self.png_path = None
        self.index = len(graphs) + 1
        graphs.append(self)
        sim_common.record("Live_Graph", "LiveGraph", (title, name, icon_path, initial_balance))

    def update_graph(self, name, xs, ys, stake):
        """Record the series so far: ``xs`` and ``ys`` of equal length, ``stake`` a number."""
        if len(xs) != len(ys):
            raise ValueError(f"update_graph: {len(xs)} x values but {len(ys)} y values")
        if not is_number(stake):
            raise TypeError(f"update_graph: stake must be a number, not {stake!r}")
        self.updates.append(GraphUpdate(name, list(xs), list(ys), stake, xs, ys))
        self.events.append("update")
        sim_common.record("Live_Graph", "update_graph", (name, list(xs), list(ys), stake))

    def keep_alive(self):
        """Let the window process its events (counted)."""
        self.keep_alive_calls += 1
        self.events.append("keep_alive")
        sim_common.record("Live_Graph", "keep_alive")

    def run(self):
        """Hand the window over; here: save the last series as a PNG and return."""
        self.run_calls += 1
        self.events.append("run")
        sim_common.record("Live_Graph", "run")
        self.png_path = self._save_png()

    def _save_png(self):
        try:
            from matplotlib.backends.backend_agg import FigureCanvasAgg
            from matplotlib.figure import Figure
        except ImportError:
            return None
        xs, ys = (self.updates[-1].xs, self.updates[-1].ys) if self.updates else ([], [])
        # A bare Figure on the Agg canvas leaves pyplot's global backend alone.
        fig = Figure(figsize=(8, 4.5), dpi=100)
        FigureCanvasAgg(fig)
        ax = fig.add_subplot()
        ax.plot(xs, ys, marker="o", markersize=3, label=str(self.name))
        ax.axhline(self.initial_balance, color="grey", linestyle="--", linewidth=1,
                   label="start balance")
        ax.set_title(str(self.title))
        ax.set_xlabel("results read")
        ax.set_ylabel("balance")
        ax.legend(loc="best")
        path = sim_common.out_dir() / f"live_graph_{self.index:03d}.png"
        fig.savefig(path)
        return path


def reset() -> None:
    """Forget every graph created so far."""
    graphs.clear()
