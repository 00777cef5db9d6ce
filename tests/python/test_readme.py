"""The README's Python session runs as written and prints what the README says it prints."""
import pathlib
import re
import shutil
import subprocess
import sys

SOURCE = pathlib.Path(__file__).resolve().parents[2]
FIGURES = ["diagram.png", "matching.png", "matrix.png", "mds.png"]


def session():
    text = (SOURCE / "README.md").read_text()
    part = text[text.index("### A session"):]
    code = re.search(r"```python\n(.*?)```", part, re.S).group(1)
    printed = re.search(r"prints\n\n```\n(.*?)```", part, re.S).group(1)
    return code, printed


def test_the_readme_session_prints_what_it_says_and_draws_its_figures(tmp_path):
    code, printed = session()
    shutil.copytree(SOURCE / "examples", tmp_path / "examples")
    (tmp_path / "docs").mkdir()
    done = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, capture_output=True,
                          text=True, env={"PYTHONPATH": ":".join(sys.path), "PATH": "/usr/bin:/bin"})
    assert done.returncode == 0, done.stderr
    assert done.stdout == printed
    for name in FIGURES:
        assert (tmp_path / "docs" / name).read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
        assert name in (SOURCE / "README.md").read_text()
