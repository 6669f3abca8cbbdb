"""PyInstaller hooks for the two extension modules.

PyInstaller cannot see the imports a compiled module makes when it loads;
the hooks here name them, so a host that freezes with this package
installed needs no extra flags. Found through the ``pyinstaller40``
entry point.
"""

import os


def get_hook_dirs():
    return [os.path.dirname(__file__)]
