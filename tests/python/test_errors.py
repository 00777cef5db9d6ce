"""Bad input raises ValueError with a message that says what and where; never a crash."""
import numpy as np
import pytest

import varnholt

TETRAHEDRON = (np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], dtype=float),
               np.array([[0, 1, 2], [0, 1, 3], [0, 2, 3], [1, 2, 3]]))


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
