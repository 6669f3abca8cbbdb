"""The installer module: its blocks, its import-time patching of the host's
form and its three insertion functions, each import in a child interpreter."""

import errno
import hashlib
import json
import os
import pathlib

import pytest

from installer_child import (
    FORM, FORM_FILES, ROOT, copy_form, copy_module, insert_after, lines_of, on_disk, run_child,
    snapshot,
)

BLOCK_FILES = ROOT / "installer" / "blocks"

ANCHORS = {
    1: '<option value="Quessa">Quessa</option> ',
    2: " " * 40 + '<input type="number" id="Brindel_center_input" name="Brindel_center"'
                  ' placeholder="Your lucky number" min="1" max="36">',
    3: "togglePemberOptions();",
    4: 'BrindelInput.value = "";',
}
# Block number -> (file, lines copied after the anchor; 0 is the one-line insertion).
INSERTIONS = {1: ("index.html", 0), 2: ("index.html", 1), 3: ("scripts.js", 0), 4: ("scripts.js", 3)}
FUNCTIONS = {"add_code_after_line": 0, "add_code_after_two_lines": 1, "add_code_after_three_lines": 3}

# SHA-256 of each block, byte for byte, blanks included.
BLOCK_SHA256 = {
    1: "03c18e74db70e03f8244184e67fa2df308b6d1dcee911c88cbdf071af09a5775",
    2: "00a1ee9383297e1f85ae2b15c39b8db376ec8b2c7d3546d4122aa3254dd6b4a3",
    3: "f433f67570bec9d61db7f7ae89cc412eea5800106bbeb1457963f08fc03b2da0",
    4: "760a06d158abbfe90df7cc2bb8d9e6234d100c82ec13c60a5de3cb6dd73038fa",
}

BLOCK = "\n<p>block one</p>\n<p>block two</p>\n"


def read_blocks():
    return {n: (BLOCK_FILES / f"code{n}.txt").read_bytes().decode("ascii") for n in BLOCK_SHA256}


def patched_form(texts, times=1):
    """The form files' text after `times` imports, by the rules alone."""
    blocks = read_blocks()
    texts = dict(texts)
    for _ in range(times):
        for n, (name, copied) in INSERTIONS.items():
            texts[name] = insert_after(texts[name], blocks[n], ANCHORS[n], copied)
    return texts


def form_texts(folder):
    return {name: (pathlib.Path(folder) / name).read_bytes().decode() for name in FORM_FILES}


@pytest.fixture(scope="module")
def module_blocks(tmp_path_factory):
    """code1..code4 as the built module holds them."""
    cwd = tmp_path_factory.mktemp("blocks")
    run = run_child(cwd, "print(json.dumps([installer.code1, installer.code2, installer.code3,"
                         " installer.code4]))", meipass=cwd)
    assert run.returncode == 0, run.stderr
    return dict(zip(BLOCK_SHA256, json.loads(run.after)))


@pytest.fixture
def no_form(tmp_path):
    """An empty unpack folder: the import's own insertions find nothing to patch."""
    folder = tmp_path / "unpacked"
    folder.mkdir()
    return folder


def call(tmp_path, no_form, function, *args, setup=""):
    run = run_child(tmp_path, f"{setup}\nprint(repr(installer.{function}(*{args!r})))",
                    meipass=no_form)
    assert run.returncode == 0, run.stderr
    *printed, result = run.after.splitlines()
    assert result == "None"
    return printed


# --- blocks --------------------------------------------------------------

@pytest.mark.parametrize("n", sorted(BLOCK_SHA256))
def test_block_bytes_are_pinned(n, module_blocks):
    block = module_blocks[n]
    assert hashlib.sha256(block.encode("ascii")).hexdigest() == BLOCK_SHA256[n]
    assert block == read_blocks()[n]
    assert block.startswith("\n") and block.endswith("\n")
    assert "\r" not in block and "\t" not in block


def blank_spots(block):
    """Lines (numbered from the block's leading line feed) that are blank
    only or end in blanks."""
    return {i: line for i, line in enumerate(block.split("\n"))
            if line and (line.isspace() or line.endswith(" "))}


def test_blocks_keep_their_blanks_where_the_text_puts_them(module_blocks):
    one, two, three, four = (module_blocks[n].split("\n") for n in (1, 2, 3, 4))
    assert one == ["", " " * 44 + '<option value="Tolvane">Tolvane</option>', ""]
    assert three == ["", "toggleTolvaneOptions();", ""]

    # The 36-blank line parts the first container from the switch-after group;
    # the last line ends in 4 blanks.
    assert blank_spots(module_blocks[2]) == {19: " " * 36, 44: " " * 40 + "</div>    "}
    assert two[18] == " " * 36 + "</div>"
    assert two[20] == " " * 36 + '<div id="change-dozens-container-group" class="hidden">'
    assert two[27] == "" and 'id="container_dozens_after_change"' in two[28]
    # Left open for the repeated closing line after it.
    assert module_blocks[2].count("<div") - module_blocks[2].count("</div>") == 1

    # Two 4-blank lines after the declarations; the set-up function's closing
    # brace carries 4 blanks.
    assert blank_spots(module_blocks[4]) == {9: "    ", 10: "    ", 69: "}    "}
    assert four[8].startswith("    var dozenSelectsAfterChange = ")
    assert four[-2] == "            input.removeAttribute('required');"
    # Ends inside setRequired: the else branch, the forEach call and the
    # function are closed by the three repeated lines.
    assert module_blocks[4].count("{") - module_blocks[4].count("}") == 3
    assert module_blocks[4].count("(") - module_blocks[4].count(")") == 1


# --- the import ------------------------------------------------------------

def test_sample_form_holds_each_anchor_once():
    texts = form_texts(FORM)
    lines = {name: lines_of(text) for name, text in texts.items()}
    at = {}
    for n, (name, _) in INSERTIONS.items():
        holding = [i for i, line in enumerate(lines[name]) if ANCHORS[n] in line]
        assert len(holding) == 1, n
        at[n] = holding[0]
    # The lines repeated after blocks 2 and 4 must close what those leave open.
    assert lines["index.html"][at[2] + 1] == " " * 36 + "</div>\n"
    assert lines["scripts.js"][at[4] + 1: at[4] + 4] == ["        }\n", "    });\n", "}\n"]


@pytest.mark.parametrize("line_end", ["\n", "\r\n", "\r"], ids=["lf", "crlf", "cr"])
def test_import_patches_the_unpatched_form_silently(tmp_path, line_end):
    form = copy_form(tmp_path / "form", line_end)
    expected = patched_form(form_texts(form))
    run = run_child(tmp_path, meipass=form)
    assert (run.returncode, run.at_import, run.stderr) == (0, "", "")
    for name in FORM_FILES:
        assert (form / name).read_bytes() == on_disk(expected[name]), name
    assert sorted(p.name for p in form.iterdir()) == ["index.html", "scripts.js", "style.css"]


def test_import_in_a_new_process_inserts_every_block_again(tmp_path):
    form = copy_form(tmp_path / "form")
    expected = patched_form(form_texts(form), times=2)
    for _ in range(2):
        run = run_child(tmp_path, meipass=form)
        assert (run.returncode, run.at_import) == (0, "")
    html, js = ((form / name).read_bytes() for name in FORM_FILES)
    assert html == on_disk(expected["index.html"])
    assert js == on_disk(expected["scripts.js"])
    for text, marker in [(html, b'<option value="Tolvane">Tolvane</option>'),
                         (html, b'id="container_dozens_Tolvane"'),
                         (js, b"toggleTolvaneOptions();"),
                         (js, b"function toggleTolvaneOptions() {")]:
        assert text.count(marker) == 2, marker


def test_import_reports_each_failed_insertion_and_goes_on(tmp_path):
    form = copy_form(tmp_path / "form")
    (form / "scripts.js").unlink()
    html = form / "index.html"
    html.write_bytes(html.read_bytes().replace(b"Quessa</option> ", b"Quessa</option>"))
    before = html.read_text()
    run = run_child(tmp_path, meipass=form)
    assert run.returncode == 0, run.stderr
    missing_js = f"[Errno 2] No such file or directory: {str(form / 'scripts.js')!r}"
    assert run.at_import.splitlines() == [
        f"Target line '{ANCHORS[1]}' not found in file. Code not added.",
        f"An error occurred: {missing_js}",
        f"An error occurred: {missing_js}",
    ]
    # The second insertion still ran on the page.
    assert html.read_bytes() == on_disk(insert_after(before, read_blocks()[2], ANCHORS[2], 1))


def test_module_attributes_in_order(tmp_path):
    form = copy_form(tmp_path / "form")
    run = run_child(tmp_path, """
print(json.dumps({
    "names": [k for k in vars(installer) if not (k.startswith("__") and k.endswith("__"))],
    "modules": [installer.os is os, installer.sys is sys],
    "functions": [type(f).__name__ for f in (installer.add_code_after_line,
                  installer.add_code_after_two_lines, installer.add_code_after_three_lines)],
    "signatures": [str(__import__("inspect").signature(f)) for f in (installer.add_code_after_line,
                   installer.add_code_after_two_lines, installer.add_code_after_three_lines)],
    "docs": [f.__doc__ for f in (installer, installer.add_code_after_line)],
    "paths": [installer.base_path, installer.file_path_html, installer.file_path_js],
    "file": installer.__file__,
}))""", meipass=form)
    assert run.returncode == 0, run.stderr
    got = json.loads(run.after)
    assert got["names"] == [
        "os", "sys", "add_code_after_line", "add_code_after_two_lines",
        "add_code_after_three_lines", "code1", "code2", "code3", "code4",
        "base_path", "file_path_html", "file_path_js",
    ]
    assert got["modules"] == [True, True]
    assert got["functions"] == ["builtin_function_or_method"] * 3
    assert got["signatures"] == ["(file_path, code_to_add, target_line)"] * 3
    assert got["docs"] == [None, None]
    assert got["paths"] == [str(form), os.path.join(form, "index.html"),
                            os.path.join(form, "scripts.js")]
    # The sanitized run must exercise its own build, not the installed wheel.
    expected_dir = os.environ.get("TOLVANE_EXPECT_BUILD_DIR")
    if expected_dir:
        assert pathlib.Path(got["file"]).parent == pathlib.Path(expected_dir)


@pytest.mark.parametrize("unpacked", [True, False], ids=["meipass", "own-folder"])
def test_base_path_prefers_meipass_over_the_modules_folder(tmp_path, unpacked):
    own = copy_module(copy_form(tmp_path / "own"))
    meipass = copy_form(tmp_path / "meipass")
    patched, untouched = (meipass, own) if unpacked else (own, meipass)
    pristine = snapshot(untouched)
    run = run_child(tmp_path, "print(json.dumps([installer.__file__, installer.base_path]))",
                    path_entry=own, meipass=meipass if unpacked else None)
    assert (run.returncode, run.at_import) == (0, ""), run.stderr
    module_path, base_path = json.loads(run.after)
    assert pathlib.Path(module_path).parent == own
    assert base_path == str(patched)
    assert snapshot(untouched) == pristine
    expected = patched_form(form_texts(FORM))
    assert {name: (patched / name).read_bytes() for name in expected} == \
        {name: on_disk(text) for name, text in expected.items()}


def test_meipass_lookup_error_other_than_missing_aborts_the_import(tmp_path):
    form = copy_form(tmp_path / "form")
    pristine = snapshot(form)
    run = run_child(tmp_path, before_import="""
def unreadable(name):
    if name == "_MEIPASS":
        raise PermissionError("unpack folder unreadable")
    raise AttributeError(name)
sys.__getattr__ = unreadable
""", path_entry=copy_module(copy_form(tmp_path / "own")))
    assert run.returncode != 0
    assert "PermissionError: unpack folder unreadable" in run.stderr
    assert snapshot(form) == pristine


# --- the three functions -----------------------------------------------------

# File text and where its anchor "<a>" stands.
PLACEMENTS = {
    "middle, indented": "x\n  pre <a> post\ny1\ny2\ny3\ny4\n",
    "first of two": "<a>1\ny1\n<a>2\ny3\ny4\n",
    "last, with line feed": "x\ny\n<a>\n",
    "last, without line feed": "x\ny\n<a>",
    "second-last": "x\n<a>\ny1\n",
    "third-last": "<a>\ny1\ny2",
    "crlf": "x\r\n<a>\r\ny1\r\ny2\r\ny3\r\ny4\r\n",
}


@pytest.mark.parametrize("function", FUNCTIONS)
@pytest.mark.parametrize("placement", PLACEMENTS)
def test_insertion(tmp_path, no_form, function, placement):
    target = tmp_path / "page.html"
    target.write_bytes(PLACEMENTS[placement].encode())
    pristine = target.read_bytes()
    expected = insert_after(PLACEMENTS[placement], BLOCK, "<a>", FUNCTIONS[function])
    printed = call(tmp_path, no_form, function, str(target), BLOCK, "<a>")
    if expected is None:
        # Fewer lines than the three to copy: reported, and the file kept.
        assert len(printed) == 1 and printed[0].startswith("An error occurred: ")
        assert target.read_bytes() == pristine
    else:
        assert printed == []
        assert target.read_bytes() == on_disk(expected)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["page.html", "unpacked"]


@pytest.mark.parametrize("function", FUNCTIONS)
def test_missing_anchor_or_file_is_reported_and_nothing_written(tmp_path, no_form, function):
    target = tmp_path / "page.html"
    target.write_bytes(b"x\r\n<b>\r\ny")
    anchor = "<a> with 'quotes' "
    assert call(tmp_path, no_form, function, str(target), BLOCK, anchor) == [
        f"Target line '{anchor}' not found in file. Code not added."]
    assert target.read_bytes() == b"x\r\n<b>\r\ny"

    gone = str(tmp_path / "gone.html")
    assert call(tmp_path, no_form, function, gone, BLOCK, "<a>") == [
        f"An error occurred: [Errno 2] No such file or directory: {gone!r}"]
    assert not os.path.exists(gone)


# How a rewrite is made to fail, and what its report starts with.
FAILED_WRITES = {
    "unencodable block": ("", "\n\udc80\n", "An error occurred: "),
    "block not a str": ("", 42, "An error occurred: write() argument must be str, not int"),
    "replace fails": ("def refuse(*a): raise OSError('disk full')\nos.replace = refuse",
                      BLOCK, "An error occurred: disk full"),
    "chmod fails": ("def refuse(*a): raise OSError('read-only mount')\nos.chmod = refuse",
                    BLOCK, "An error occurred: read-only mount"),
    "folder refuses the temporary file": (
        "import tempfile\n"
        "def refuse(*a, **k): raise PermissionError(13, 'Permission denied', a[2])\n"
        "tempfile.mkstemp = refuse",
        BLOCK, "An error occurred: [Errno 13] Permission denied: "),
}


@pytest.mark.parametrize("function", FUNCTIONS)
@pytest.mark.parametrize("how", FAILED_WRITES)
def test_failed_rewrite_leaves_the_file_whole(tmp_path, no_form, function, how):
    setup, block, report = FAILED_WRITES[how]
    target = tmp_path / "page.html"
    target.write_bytes(b"x\r\n<a>\r\ny1\r\ny2\r\ny3\r\n")
    pristine = snapshot(tmp_path)
    printed = call(tmp_path, no_form, function, str(target), block, "<a>", setup=setup)
    assert len(printed) == 1 and printed[0].startswith(report), printed
    # Same bytes, and no temporary file left behind.
    assert snapshot(tmp_path) == pristine


# os.replace refuses this many times (as Windows does while another program
# holds the file open): an OSError with the given errno, EACCES making it a
# PermissionError.
REPLACE_SETUP = """
import errno, time
REFUSALS, ERRNO = {refusals}, errno.{error}
tries, sleeps = [], []
real_replace = os.replace
def replace(src, dst):
    tries.append(src)
    if len(tries) <= REFUSALS:
        raise OSError(ERRNO, "The process cannot access the file", dst)
    return real_replace(src, dst)
os.replace = replace
time.sleep = sleeps.append
"""


@pytest.mark.parametrize("refusals,error,tries,replaced", [
    (0, "EACCES", 1, True),
    (1, "EACCES", 2, True),
    (9, "EACCES", 10, True),
    (10, "EACCES", 10, False),
    (10 ** 6, "EACCES", 10, False),
    (1, "ENOSPC", 1, False),  # only a refusal to share is worth waiting for
])
def test_refused_replace_is_retried_for_about_a_second(tmp_path, no_form, refusals, error,
                                                       tries, replaced):
    target = tmp_path / "page.html"
    target.write_bytes(b"x\r\n<a>\r\ny1\r\n")
    pristine = snapshot(tmp_path)
    setup = REPLACE_SETUP.format(refusals=refusals, error=error)
    run = run_child(tmp_path, f"""{setup}
print(repr(installer.add_code_after_line({str(target)!r}, {BLOCK!r}, "<a>")))
print(json.dumps([len(tries), len(set(tries)), sleeps]))""", meipass=no_form)
    assert run.returncode == 0, run.stderr
    *printed, result, counts = run.after.splitlines()
    assert result == "None"
    got_tries, temp_files, sleeps = json.loads(counts)
    assert (got_tries, temp_files) == (tries, 1)
    assert sleeps == [0.1] * (tries - 1) and sum(sleeps) <= 1.0
    if replaced:
        assert printed == []
        assert target.read_bytes() == on_disk(insert_after("x\n<a>\ny1\n", BLOCK, "<a>", 0))
        assert sorted(p.name for p in tmp_path.iterdir()) == ["page.html", "unpacked"]
    else:
        assert printed == [f"An error occurred: [Errno {getattr(errno, error)}] The process"
                           f" cannot access the file: {os.path.realpath(target)!r}"]
        assert snapshot(tmp_path) == pristine


@pytest.mark.skipif(os.name != "posix", reason="permission bits and symbolic links")
def test_rewrite_keeps_permissions_and_links(tmp_path, no_form):
    real = tmp_path / "real.html"
    real.write_text("<a>\n")
    real.chmod(0o640)
    link = tmp_path / "link.html"
    link.symlink_to(real)
    assert call(tmp_path, no_form, "add_code_after_line", str(link), BLOCK, "<a>") == []
    assert link.is_symlink()
    assert real.read_bytes() == on_disk("<a>" + BLOCK)
    assert real.stat().st_mode & 0o7777 == 0o640


# Arguments that are not what the host passes, and the line each one prints
# (as plain Python code doing the same steps would); files are left alone.
ODD_ARGUMENTS = {
    "path None": ("None", "BLOCK", "'<a>'",
                  "expected str, bytes or os.PathLike object, not NoneType"),
    "path an int": ("3", "BLOCK", "'<a>'", "expected str, bytes or os.PathLike object, not int"),
    "path with NUL": ("PAGE + '\\0'", "BLOCK", "'<a>'",
                      "embedded null character" if os.name == "nt" else "embedded null byte"),
    "path a folder": ("os.path.dirname(PAGE)", "BLOCK", "'<a>'",
                      "[Errno 13] Permission denied: " if os.name == "nt"
                      else "[Errno 21] Is a directory: "),
    "anchor an int": ("PAGE", "BLOCK", "7", "'in <string>' requires string as left operand, not int"),
    "anchor None": ("PAGE", "BLOCK", "None",
                    "'in <string>' requires string as left operand, not NoneType"),
    "block None": ("PAGE", "None", "'<a>'", "write() argument must be str, not None"),
    "anchor bytes": ("PAGE", "BLOCK", "b'<a>'",
                     "'in <string>' requires string as left operand, not bytes"),
    "unprintable anchor, empty file": ("EMPTY", "BLOCK", "Unprintable()", "no text for you"),
    "raising fspath": ("Path(ValueError('no path for you'))", "BLOCK", "'<a>'", "no path for you"),
}
ODD_SETUP = """
BLOCK = {block!r}
PAGE = {page!r}
EMPTY = {empty!r}
class Unprintable:
    def __str__(self): raise RuntimeError("no text for you")
class Path:
    def __init__(self, error): self.error = error
    def __fspath__(self): raise self.error
"""


@pytest.mark.parametrize("function", FUNCTIONS)
@pytest.mark.parametrize("case", ODD_ARGUMENTS)
def test_odd_arguments_are_reported_not_raised(tmp_path, no_form, function, case):
    page, empty = tmp_path / "page.html", tmp_path / "empty.html"
    page.write_bytes(b"<a>\r\ny1\r\ny2\r\ny3\r\n")
    empty.write_bytes(b"")
    pristine = snapshot(tmp_path)
    *args, message = ODD_ARGUMENTS[case]
    setup = ODD_SETUP.format(block=BLOCK, page=str(page), empty=str(empty))
    run = run_child(tmp_path, f"{setup}\nprint(repr(installer.{function}({', '.join(args)})))",
                    meipass=no_form)
    assert run.returncode == 0, run.stderr
    printed, result = run.after.splitlines()
    assert printed.startswith("An error occurred: " + message)
    assert result == "None"
    assert snapshot(tmp_path) == pristine


@pytest.mark.parametrize("function", FUNCTIONS)
@pytest.mark.parametrize("interrupt", ["KeyboardInterrupt", "SystemExit"])
def test_interrupts_and_exits_are_not_caught(tmp_path, no_form, function, interrupt):
    page = tmp_path / "page.html"
    page.write_text("<a>\n")
    setup = ODD_SETUP.format(block=BLOCK, page=str(page), empty="")
    run = run_child(tmp_path, f"""{setup}
try:
    installer.{function}(Path({interrupt}("stop")), BLOCK, "<a>")
except {interrupt} as e:
    print("propagated", repr(e))
""", meipass=no_form)
    assert run.returncode == 0, run.stderr
    assert run.after == f"propagated {interrupt}('stop')\n"
    assert page.read_text() == "<a>\n"


# Calls that bind to no plain `def f(file_path, code_to_add, target_line)`.
BAD_CALLS = [
    "()",
    "(PAGE,)",
    "(PAGE, BLOCK)",
    "(code_to_add=BLOCK)",
    "(PAGE, BLOCK, '<a>', 'extra')",
    "(PAGE, BLOCK, '<a>', 'extra', colour=1)",
    "(PAGE, BLOCK, target_line='<a>', colour=1)",
    "(PAGE, BLOCK, '<a>', file_path=PAGE)",
    "(PAGE, file_path=PAGE)",
    "(target_line='<a>', code_to_add=BLOCK, file_path=PAGE, **{'': 1})",
    "(*[PAGE] * 5)",
]


@pytest.mark.parametrize("function", FUNCTIONS)
def test_bad_calls_raise_the_same_type_errors_as_python(tmp_path, no_form, function):
    page = tmp_path / "page.html"
    page.write_text("<a>\ny1\ny2\ny3\n")
    run = run_child(tmp_path, f"""
BLOCK = {BLOCK!r}
PAGE = {str(page)!r}
def {function}(file_path, code_to_add, target_line):
    pass
plain, native = {function}, installer.{function}
def message(f, call):
    try:
        eval("f" + call)
    except TypeError as e:
        return str(e)
print(json.dumps([[message(plain, c), message(native, c)] for c in {BAD_CALLS!r}]))
""", meipass=no_form)
    assert run.returncode == 0, run.stderr
    for call_text, (plain, native) in zip(BAD_CALLS, json.loads(run.after)):
        assert plain is not None, call_text
        assert native == plain, call_text
    # No bad call got as far as the file.
    assert page.read_text() == "<a>\ny1\ny2\ny3\n"


@pytest.mark.parametrize("function", FUNCTIONS)
def test_arguments_by_keyword_and_bytes_path(tmp_path, no_form, function):
    page = tmp_path / "page.html"
    page.write_text("<a>\ny1\ny2\ny3\n")
    run = run_child(tmp_path, f"""
installer.{function}(target_line="<a>", code_to_add={BLOCK!r}, file_path=os.fsencode({str(page)!r}))
""", meipass=no_form)
    assert (run.returncode, run.after) == (0, ""), run.stderr
    assert page.read_bytes() == on_disk(insert_after("<a>\ny1\ny2\ny3\n", BLOCK, "<a>",
                                                     FUNCTIONS[function]))
