"""The package gives varnholt-matrix's values, bit for bit, for the same meshes, delta and seed."""
import csv
import pathlib
import subprocess

import numpy as np
import pytest

import varnholt

MESHES = ["octahedron.off", "sphere.off", "torus.off"]
DELTA = 0.2
# varnholt-matrix's outputs for the bundled examples at delta 0.1, seed 1, as recorded when the
# draws were fixed (tests/matrix/matrix_program_test.cpp holds the program to them).
GOLDEN = pathlib.Path(__file__).resolve().parents[1] / "data" / "golden" / "examples"
GOLDEN_SHAPES = ["bumpy_sphere", "octahedron", "sphere", "torus"]
GOLDEN_DELTA = 0.1


def run_matrix(binary, paths, tmp_path, seed=1):
    matrix_file, pairs_file = tmp_path / "m.csv", tmp_path / "p.csv"
    subprocess.run([binary, "-d", str(DELTA), "-s", str(seed), "-o", str(matrix_file),
                    "-p", str(pairs_file), *map(str, paths)], check=True)
    with open(matrix_file, newline="") as f:
        rows = list(csv.reader(f))
    values = np.array([[float(cell) for cell in row[1:]] for row in rows[1:]])
    with open(pairs_file, newline="") as f:
        pairs = list(csv.DictReader(f))
    return values, pairs


@pytest.fixture(scope="module")
def program(matrix_binary, examples, tmp_path_factory):
    paths = [examples / name for name in MESHES]
    return paths, run_matrix(matrix_binary, paths, tmp_path_factory.mktemp("matrix"))


def test_matrix_equals_the_programs_csv(program):
    paths, (values, _) = program
    for threads in (1, 3):
        M = varnholt.matrix(paths, DELTA, threads=threads)
        assert M.dtype == np.float64 and M.shape == values.shape
        assert np.array_equal(M, values), (M, values)


def test_meshes_as_arrays_give_the_same_matrix(program):
    paths, (values, _) = program
    arrays = [varnholt.read_mesh(path) for path in paths]
    assert np.array_equal(varnholt.matrix(arrays, DELTA), values)


def test_distance_and_pair_equal_the_long_table(program):
    paths, (_, pairs) = program
    shapes = [varnholt.Shape(*varnholt.read_mesh(path), DELTA) for path in paths]
    for row in pairs:
        first = MESHES.index(row["first"] + ".off")
        second = MESHES.index(row["second"] + ".off")
        result = varnholt.distance(shapes[first], shapes[second])
        assert result.distance == float(row["distance"])
        assert result.comparisons == int(row["comparisons"])
        assert result.pair == (int(row["first_base_point"]), int(row["second_base_point"]))


def test_a_shape_against_itself_is_zero(examples):
    shape = varnholt.Shape(*varnholt.read_mesh(examples / "sphere.off"), 0.2)
    result = varnholt.distance(shape, shape)
    assert result.distance == 0.0
    assert result.pair[0] in shape.base_points and result.pair[1] in shape.base_points


def test_shape_attributes(examples):
    vertices, faces = varnholt.read_mesh(examples / "octahedron.off")
    assert vertices.shape == (6, 3) and vertices.dtype == np.float64
    assert faces.shape == (8, 3) and np.issubdtype(faces.dtype, np.integer)
    shape = varnholt.Shape(vertices, faces, 0.5, seed=7)
    assert (shape.vertex_count, shape.edge_count, shape.face_count) == (6, 12, 8)
    assert shape.diameter > 0 and 0 < shape.average_edge_length < 1
    assert shape.base_points.dtype.kind == "i" and len(shape.base_points) >= 1
    for r in range(len(shape.base_points)):
        h0, h1 = shape.diagram(r)
        assert h0.shape[1] == 2 and h1.shape[1] == 2 and len(h0) >= 1
        assert h0[-1, 0] == 0.0  # the essential pair comes last in H0


def test_the_seed_decides_the_draws(examples):
    mesh = varnholt.read_mesh(examples / "bumpy_sphere.off")
    a = varnholt.Shape(*mesh, 0.1, seed=1)
    b = varnholt.Shape(*mesh, 0.1, seed=1)
    c = varnholt.Shape(*mesh, 0.1, seed=2)
    assert np.array_equal(a.base_points, b.base_points)
    assert not np.array_equal(a.base_points, c.base_points)


def read_golden(name):
    with open(GOLDEN / name, newline="") as f:
        return list(csv.reader(f))


def test_the_examples_give_the_recorded_matrix_bit_for_bit(examples):
    rows = read_golden("matrix.csv")
    assert rows[0][1:] == GOLDEN_SHAPES
    recorded = [[float(cell).hex() for cell in row[1:]] for row in rows[1:]]
    M = varnholt.matrix([examples / (name + ".off") for name in GOLDEN_SHAPES], GOLDEN_DELTA)
    assert [[value.hex() for value in row] for row in M.tolist()] == recorded


@pytest.mark.parametrize("name", GOLDEN_SHAPES)
def test_the_examples_give_the_recorded_base_points(examples, name):
    recorded = [int(row[1]) for row in read_golden("base_points_" + name + ".csv")[1:]]
    shape = varnholt.Shape(*varnholt.read_mesh(examples / (name + ".off")), GOLDEN_DELTA)
    assert shape.base_points.tolist() == recorded
