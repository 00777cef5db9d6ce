"""Welding from Python: read_mesh's weld= and vertex_map=, matrix's weld=, and the line that
says why a mesh is in pieces, the same as varnholt-matrix's."""
import subprocess

import numpy as np
import pytest

import varnholt

# A triangle and its neighbour, each with vertices of its own (-0 in a copy), after a vertex
# that no face uses.
SPLIT_VERTICES = ["7 7 7", "0 0 0", "1 0 0", "0 1 0", "1 0 0", "-0 1 0", "1 1 0"]
SPLIT_FACES = [(1, 2, 3), (4, 6, 5)]
WELDED = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]], dtype=float)
WELDED_FACES = np.array([[0, 1, 2], [1, 3, 2]])
WELDED_MAP = [-1, 0, 1, 2, 1, 2, 3]


def write_ply(path):
    lines = ["ply", "format ascii 1.0", "element vertex %d" % len(SPLIT_VERTICES),
             "property float x", "property float y", "property float z",
             "element face %d" % len(SPLIT_FACES), "property list uchar int vertex_indices",
             "end_header"] + SPLIT_VERTICES + ["3 %d %d %d" % f for f in SPLIT_FACES]
    path.write_text("\n".join(lines) + "\n")
    return path


def write_off(path):
    lines = ["OFF", "%d %d 0" % (len(SPLIT_VERTICES), len(SPLIT_FACES))] + SPLIT_VERTICES + \
        ["3 %d %d %d" % f for f in SPLIT_FACES]
    path.write_text("\n".join(lines) + "\n")
    return path


def test_ply_is_welded_unless_read_as_listed(tmp_path):
    ply = write_ply(tmp_path / "split.ply")
    vertices, faces, vertex_map = varnholt.read_mesh(ply, vertex_map=True)
    assert np.array_equal(vertices, WELDED)
    assert np.array_equal(faces, WELDED_FACES)
    assert list(vertex_map) == WELDED_MAP
    vertices, faces = varnholt.read_mesh(ply, weld=False)
    assert vertices.shape == (7, 3)
    assert np.array_equal(faces, np.array(SPLIT_FACES))


def test_off_is_welded_on_request(tmp_path):
    off = write_off(tmp_path / "split.off")
    assert varnholt.read_mesh(off)[0].shape == (7, 3)
    vertices, faces, vertex_map = varnholt.read_mesh(off, weld=True, vertex_map=True)
    assert np.array_equal(vertices, WELDED)
    assert np.array_equal(faces, WELDED_FACES)
    assert list(vertex_map) == WELDED_MAP


def test_a_mesh_in_pieces_is_refused_with_the_programs_line(tmp_path, examples, matrix_binary):
    off = write_off(tmp_path / "split.off")
    octahedron = str(examples / "octahedron.off")
    with pytest.raises(ValueError) as raised:
        varnholt.matrix([str(off), octahedron], 0.3)
    program = subprocess.run([matrix_binary, "-d", "0.3", "-o", str(tmp_path / "m.csv"),
                              str(off), octahedron], capture_output=True, text=True)
    line = (str(off) + ": vertex 1: cannot be reached from vertex 0; the graph is not "
            "connected: 3 pieces, of 3, 3 and 1 vertices; the mesh holds unwelded copies (7 "
            "vertices at 5 positions)")
    assert program.returncode == 1
    assert program.stderr == "ERROR: " + line + "\n"
    assert str(raised.value) == "mesh 0: " + line  # the item of the collection named first


def test_matrix_welds_as_asked(tmp_path, examples):
    off = write_off(tmp_path / "split.off")
    ply = write_ply(tmp_path / "split.ply")
    torus = str(examples / "torus.off")
    welded = varnholt.matrix([str(off), torus], 0.3, weld=True)
    assert np.array_equal(welded, varnholt.matrix([str(ply), torus], 0.3))
    with pytest.raises(ValueError, match="not connected"):
        varnholt.matrix([str(ply), torus], 0.3, weld=False)
