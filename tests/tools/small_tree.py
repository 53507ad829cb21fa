"""Small trees for the tools' tests: a check runs over a temporary folder holding a few files.
Importing it also lets the tests import the tools themselves."""
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))


def complaints(problems, files, *args):
    """What problems(root, *args) says of a tree of files (name: text)."""
    with tempfile.TemporaryDirectory() as d:
        root = Path(d)
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        return list(problems(root, *args))
