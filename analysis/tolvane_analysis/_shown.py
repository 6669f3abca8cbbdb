"""How a reader is told which session a figure is for: the live settings,
the table's limit and the wheel, in the text, the CSV, the charts and the
report alike."""

from __future__ import annotations

from typing import TYPE_CHECKING, Callable, Optional, Sequence

if TYPE_CHECKING:
    from . import LiveSettings

FAIR_WHEEL = "fair single-zero wheel"
# The simulator's session, as live play would name it.
SIMULATOR_SESSION = 'the session without a table limit and without "Conservative" (the simulator\'s)'


def _limit(live: LiveSettings) -> str:
    return "none" if live.table_limit is None else f"{live.table_limit}"


# Each setting a comparison may vary: its CSV column, its heading, its value.
SETTINGS: tuple[tuple[str, str, Callable[[LiveSettings], str]], ...] = (
    ("mode", "mode", lambda live: f"{live.settings[5]}"),
    ("table_limit", "table limit", _limit),
    ("dozens", "dozens", lambda live: f"{live.settings[0]},{live.settings[1]}"),
    ("switch_after", "switch after", lambda live: f"{live.settings[2]}"),
    ("dozens_after", "dozens after", lambda live: f"{live.settings[3]},{live.settings[4]}"),
)


def varying(compared: Sequence[LiveSettings]) -> list[tuple[str, str, Callable[[LiveSettings], str]]]:
    """The settings whose values differ among `compared`, in SETTINGS' order."""
    return [s for s in SETTINGS if len({s[2](live) for live in compared}) > 1]


def combination(live: LiveSettings, compared: Sequence[LiveSettings]) -> str:
    """What sets `live` apart among `compared`: 'mode Conservative, table limit 50'."""
    return ", ".join(f"{heading} {value(live)}" for _, heading, value in varying(compared))


def session_text(live: Optional[LiveSettings]) -> str:
    """The mode, the dozens and the table's limit of a live session; for None, the simulator's."""
    if live is None:
        return SIMULATOR_SESSION
    s = live.settings
    table = "no table limit" if live.table_limit is None else f"table limit {live.table_limit} units a dozen"
    switch = f", after {s[2]} losses in a row {s[3]},{s[4]}" if s[2] else ""
    return f"mode {s[5]}, {table}, dozens {s[0]},{s[1]}{switch}"


def wheel_text(odds: Optional[Sequence[float]]) -> str:
    """The wheel the exact figures are for: the fair one, or its weights in short."""
    if odds is None or len(set(odds)) <= 1:
        return FAIR_WHEEL
    total = sum(odds)
    shares = [100 * w / total for w in odds]
    return (f"weighted wheel (0 at {shares[0]:.2f} %, 1 to 36 from {min(shares[1:]):.2f} % "
            f"to {max(shares[1:]):.2f} %)")
