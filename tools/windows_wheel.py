"""Packs the cross-built Windows modules into a cp312-abi3-win_amd64 wheel.

The metadata comes from pyproject.toml, as the native build's wheel has it;
the modules and the stubs are what the build's CMake install puts where (the
native wheel's layout), and beside them go the PyInstaller hook package and
the analysis package, each from its source folder.

Usage: windows_wheel.py BUILD_DIR OUTPUT_DIR
"""

import base64
import hashlib
import pathlib
import subprocess
import sys
import tempfile
import tomllib
import zipfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
TAG = "cp312-abi3-win_amd64"


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def metadata(project):
    lines = ["Metadata-Version: 2.1", f"Name: {project['name']}", f"Version: {project['version']}"]
    if "description" in project:
        lines.append(f"Summary: {project['description']}")
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    for requirement in project.get("dependencies", []):
        lines.append(f"Requires-Dist: {requirement}")
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {r}; extra == "{extra}"' for r in requirements]
    return "\n".join(lines) + "\n"


def entry_points(project):
    # [project.scripts] is the console_scripts group, as the Linux wheel writes it.
    groups = dict(project.get("entry-points", {}))
    if project.get("scripts"):
        groups["console_scripts"] = project["scripts"]
    sections = []
    for group, entries in groups.items():
        sections.append(f"[{group}]\n" + "".join(f"{k} = {v}\n" for k, v in entries.items()))
    return "\n".join(sections)


def installed(build_dir):
    """Each file the build's install rules put in the wheel, by its place there."""
    with tempfile.TemporaryDirectory() as prefix:
        subprocess.run(["cmake", "--install", str(build_dir), "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        root = pathlib.Path(prefix)
        return [(p.relative_to(root).as_posix(), p.read_bytes()) for p in sorted(root.rglob("*")) if p.is_file()]


def build(build_dir, out_dir):
    project = tomllib.loads((ROOT / "pyproject.toml").read_text(encoding="utf-8"))["project"]
    dist = f"{project['name'].replace('-', '_')}-{project['version']}"
    info = f"{dist}.dist-info"
    files = installed(build_dir)
    # The Python packages where the Linux wheel takes them from: source folder, named by its last part.
    pyproject = tomllib.loads((ROOT / "pyproject.toml").read_text(encoding="utf-8"))
    for folder in pyproject["tool"]["scikit-build"]["wheel"]["packages"]:
        package = pathlib.PurePosixPath(folder).name
        for source in sorted((ROOT / folder).iterdir()):
            if source.suffix in (".py", ".pyi") or source.name == "py.typed":
                files.append((f"{package}/{source.name}", source.read_bytes()))
    files += [
        (f"{info}/METADATA", metadata(project).encode()),
        (f"{info}/WHEEL", ("Wheel-Version: 1.0\nGenerator: tolvane-windows-wheel\n"
                           f"Root-Is-Purelib: false\nTag: {TAG}\n").encode()),
    ]
    points = entry_points(project)
    if points:
        files.append((f"{info}/entry_points.txt", points.encode()))
    record = [record_line(name, data) for name, data in files] + [f"{info}/RECORD,,"]
    files.append((f"{info}/RECORD", ("\n".join(record) + "\n").encode()))

    out_dir.mkdir(parents=True, exist_ok=True)
    wheel = out_dir / f"{dist}-{TAG}.whl"
    with zipfile.ZipFile(wheel, "w", zipfile.ZIP_DEFLATED) as zf:
        for name, data in files:
            # Fixed time stamps: the same build gives the same wheel.
            entry = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            entry.external_attr = 0o644 << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            zf.writestr(entry, data)
    return wheel


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    print(build(pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])))
