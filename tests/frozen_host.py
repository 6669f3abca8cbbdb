"""A small host, frozen into a one-file executable by test_frozen_host.py:
it loads both modules as the host does and reports on stdout, as JSON, where
they came from, the form as the installer left it in the unpack folder and
an estimate on the seeded stand-in wheel. Arguments: seed, estimate args."""

import json
import os
import sys

import Percentages
import Tolvane
import Add_strategy_Tolvane


def read(name):
    with open(os.path.join(sys._MEIPASS, name), "rb") as f:
        return f.read().decode()


Percentages.seed(int(sys.argv[1]))
print(json.dumps({
    "frozen": getattr(sys, "frozen", False),
    "meipass": sys._MEIPASS,
    "modules": [Tolvane.__file__, Add_strategy_Tolvane.__file__],
    "base_path": Add_strategy_Tolvane.base_path,
    "form": {name: read(name) for name in ("index.html", "scripts.js")},
    "estimate": Tolvane.Tolvane_Percentage(*json.loads(sys.argv[2])),
}))
