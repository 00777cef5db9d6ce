"""Shared fixtures: the bundled example meshes and the varnholt-matrix program to compare with.

The package under test is the one on sys.path (the build's, or an installed one); the
program's path comes from VARNHOLT_MATRIX_BINARY, as the build's test runner sets it.
"""
import os
import pathlib

import matplotlib
import pytest

matplotlib.use("Agg")

SOURCE = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = SOURCE / "examples"


@pytest.fixture(scope="session")
def examples():
    return EXAMPLES


@pytest.fixture(scope="session")
def matrix_binary():
    binary = os.environ.get("VARNHOLT_MATRIX_BINARY")
    if not binary or not os.access(binary, os.X_OK):
        pytest.skip("VARNHOLT_MATRIX_BINARY names no varnholt-matrix program")
    return binary
