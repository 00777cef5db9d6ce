"""Bad input raises the Python error of its kind with a message that says what and where;
never a crash."""
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import varnholt

TETRAHEDRON = (np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], dtype=float),
               np.array([[0, 1, 2], [0, 1, 3], [0, 2, 3], [1, 2, 3]]))


ONE_THREAD = {"OPENBLAS_NUM_THREADS": "1", "OMP_NUM_THREADS": "1"}


def with_vertex(index, value):
    vertices = TETRAHEDRON[0].copy()
    vertices[index] = value
    return vertices, TETRAHEDRON[1]


def with_face(index, value):
    faces = TETRAHEDRON[1].copy()
    faces[index] = value
    return TETRAHEDRON[0], faces


CASES = [
    # (vertices, faces, delta, words the message must hold)
    (TETRAHEDRON[0][:, :2], TETRAHEDRON[1], 0.5, ["vertices", "(n, 3)"]),
    (TETRAHEDRON[0], TETRAHEDRON[1][:, :2], 0.5, ["faces", "(m, 3)"]),
    (TETRAHEDRON[0].astype(str), TETRAHEDRON[1], 0.5, ["vertices"]),
    (TETRAHEDRON[0], TETRAHEDRON[1].astype(float) + 0.5, 0.5, ["faces", "integer"]),
    (*with_vertex(2, [0, np.nan, 0]), 0.5, ["vertex 2", "not finite"]),
    (*with_vertex(3, [np.inf, 0, 0]), 0.5, ["vertex 3", "not finite"]),
    (*with_face(1, [0, 1, 4]), 0.5, ["face 1", "vertex id 4 is outside 0..3"]),
    (*with_face(2, [0, -1, 3]), 0.5, ["face 2", "vertex id -1 is outside 0..3"]),
    (TETRAHEDRON[0], TETRAHEDRON[1], 0.0, ["radius", "positive"]),
    (TETRAHEDRON[0], TETRAHEDRON[1], -1.0, ["radius", "positive"]),
    (TETRAHEDRON[0], TETRAHEDRON[1], float("nan"), ["radius", "positive"]),
    (np.vstack([TETRAHEDRON[0], [[5, 5, 5]]]), TETRAHEDRON[1], 0.5, ["not connected", "vertex 4"]),
    (np.zeros((0, 3)), np.zeros((0, 3), dtype=int), 0.5, ["vertices"]),
]


@pytest.mark.parametrize("vertices, faces, delta, words", CASES)
def test_bad_shapes_raise_value_error(vertices, faces, delta, words):
    with pytest.raises(ValueError) as raised:
        varnholt.Shape(vertices, faces, delta)
    for word in words:
        assert word in str(raised.value)


def test_an_infinite_radius_covers_with_the_start_vertex_alone():
    # base point 0 is the far end of the first sweep; the covering then takes its start only
    shape = varnholt.Shape(*TETRAHEDRON, float("inf"))
    assert len(shape.base_points) == 2


def test_a_refused_file_gives_the_programs_line_without_its_prefix(tmp_path):
    mesh = tmp_path / "bad.off"
    mesh.write_text("OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 7\n")
    with pytest.raises(ValueError) as raised:
        varnholt.read_mesh(mesh)
    message = str(raised.value)
    assert not message.startswith("ERROR")
    assert message.startswith(str(mesh) + ": face 0: ") and "vertex id 7" in message
    with pytest.raises(FileNotFoundError):
        varnholt.read_mesh(tmp_path / "missing.off")


def test_a_diagram_number_out_of_range_raises_index_error():
    shape = varnholt.Shape(*TETRAHEDRON, 0.5)
    with pytest.raises(IndexError):
        shape.diagram(len(shape.base_points))


def write_off(path, text):
    path.write_bytes(text if isinstance(text, bytes) else text.encode())
    return path


TWO_PIECES = ("OFF\n6 2 0\n0 0 0\n1 0 0\n0 1 0\n5 5 5\n6 5 5\n5 6 5\n3 0 1 2\n3 3 4 5\n")
GOOD = "OFF\n4 4 0\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n3 0 1 2\n3 0 1 3\n3 0 2 3\n3 1 2 3\n"


def test_a_matrix_error_names_the_item_and_its_file(tmp_path):
    good = write_off(tmp_path / "good.off", GOOD)
    apart = write_off(tmp_path / "twopieces.off", TWO_PIECES)
    with pytest.raises(ValueError) as raised:
        varnholt.matrix([good, good, apart], 0.5)
    message = str(raised.value)
    assert message.startswith("mesh 2: " + str(apart) + ": ") and "not connected" in message
    bad = write_off(tmp_path / "bad.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 7\n")
    with pytest.raises(ValueError, match=r"^mesh 1: .*bad\.off: face 0: .*vertex id 7"):
        varnholt.matrix([good, bad], 0.5)
    with pytest.raises(ValueError, match=r"^mesh 1: face 1: vertex id 4 is outside 0\.\.3"):
        varnholt.matrix([good, with_face(1, [0, 1, 4])], 0.5)


def test_bytes_that_are_no_utf8_stay_in_the_message(tmp_path):
    mesh = write_off(tmp_path / "cafe.off", b"OFF\n3 1 0\n0 0 0\n1 0 caf\xe9\n0 1 0\n3 0 1 2\n")
    with pytest.raises(ValueError) as raised:
        varnholt.read_mesh(mesh)
    assert "caf\\xe9" in str(raised.value)


def test_paths_of_every_kind_name_the_same_file(tmp_path):
    name = os.fsencode(str(tmp_path)) + b"/caf\xe9.off"  # not UTF-8
    with open(name, "wb") as out:
        out.write(GOOD.encode())
    expected = varnholt.read_mesh(write_off(tmp_path / "plain.off", GOOD))
    for path in (name, os.fsdecode(name), pathlib.Path(os.fsdecode(name))):
        vertices, faces = varnholt.read_mesh(path)
        assert np.array_equal(vertices, expected[0]) and np.array_equal(faces, expected[1])
    assert varnholt.matrix([name, os.fsdecode(name)], 0.5).shape == (2, 2)
    with pytest.raises(FileNotFoundError) as raised:
        varnholt.read_mesh(b"m.off")
    assert raised.value.filename == "m.off"


@pytest.mark.parametrize("make, error", [
    (lambda d: d / "missing.off", FileNotFoundError),
    (lambda d: d, IsADirectoryError),
    (lambda d: write_off(d / "locked.off", GOOD).chmod(0) or d / "locked.off", PermissionError),
])
def test_files_that_cannot_be_opened_raise_the_os_error_of_the_cause(tmp_path, make, error):
    path = make(tmp_path)
    if error is PermissionError and os.geteuid() == 0:
        pytest.skip("root reads every file")
    with pytest.raises(error) as raised:
        varnholt.read_mesh(path)
    assert raised.value.filename == str(path)
    good = write_off(tmp_path / "good.off", GOOD) if error is not IsADirectoryError else None
    with pytest.raises(error, match="mesh 1: "):
        varnholt.matrix([good or write_off(tmp_path / "g.off", GOOD), path], 0.5)


@pytest.mark.parametrize("call, error, words", [
    (lambda: varnholt.read_mesh(None), TypeError, "NoneType"),
    (lambda: varnholt.read_mesh(3), TypeError, "int"),
    (lambda: varnholt.Shape(*TETRAHEDRON, "0.1"), TypeError, "delta must be a number, not str"),
    (lambda: varnholt.Shape(*TETRAHEDRON, 0.5, seed=-1), ValueError, "from 0 to 18446744073709551615, not -1"),
    (lambda: varnholt.Shape(*TETRAHEDRON, 0.5, seed=2**64), ValueError, "not 18446744073709551616"),
    (lambda: varnholt.Shape(*TETRAHEDRON, 0.5, seed=1.5), TypeError, "not float"),
    (lambda: varnholt.matrix([TETRAHEDRON, TETRAHEDRON], "0.1"), TypeError, "delta"),
    (lambda: varnholt.matrix([TETRAHEDRON, TETRAHEDRON + (None,)], 0.5), ValueError,
     "mesh 1 is a sequence of 3 items, not a (vertices, faces) pair"),
    (lambda: varnholt.matrix([TETRAHEDRON, 7], 0.5), TypeError, "mesh 1 is neither"),
    (lambda: varnholt.matrix([TETRAHEDRON, TETRAHEDRON]), TypeError, "delta"),
    (lambda: varnholt.matrix([TETRAHEDRON, TETRAHEDRON], 0.5, repeats=0), ValueError, "repeats"),
])
def test_bad_arguments_raise_a_clear_error_without_the_arrays(call, error, words):
    with pytest.raises(error) as raised:
        call()
    message = str(raised.value)
    assert words in message, message
    assert "array(" not in message and "[[" not in message and "handle" not in message


def test_unsigned_ids_beyond_int64_are_reported_as_they_stand():
    faces = TETRAHEDRON[1].astype(np.uint64)
    faces[2, 1] = 2**63
    with pytest.raises(ValueError, match="face 2: vertex id 9223372036854775808 is outside 0..3"):
        varnholt.Shape(TETRAHEDRON[0], faces, 0.5)
    assert varnholt.Shape(TETRAHEDRON[0], TETRAHEDRON[1].astype(np.uint64), 0.5).face_count == 4


def test_a_copy_that_cannot_be_had_raises_memory_error():
    # 2.4 GB of float64 asked for under a 1 GB address space: numpy's MemoryError, no crash.
    program = ("import numpy as np, varnholt\n"
               "huge = np.broadcast_to(np.zeros(3, dtype=np.float32), (10**8, 3))\n"
               "for call in (lambda: varnholt.Shape(huge, np.zeros((0, 3), 'int64'), 0.5),\n"
               "             lambda: varnholt.Shape(np.zeros((3, 3)), huge.astype(np.int8), 0.5)):\n"
               "    try:\n"
               "        call()\n"
               "    except MemoryError:\n"
               "        print('MemoryError')\n")
    done = subprocess.run(["prlimit", "--as=1073741824", sys.executable, "-c", program],
                          capture_output=True, text=True, env=dict(os.environ, **ONE_THREAD))
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["MemoryError"] * 2, (done.stdout, done.stderr)
