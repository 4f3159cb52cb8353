import pathlib
import sys

HOST = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(HOST))
sys.path.insert(0, str(HOST / "tests"))
