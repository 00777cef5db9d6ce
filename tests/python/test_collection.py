"""varnholt.Collection: the nearest shapes of a query, the same as the brute-force row, as
varnholt.distance with the query first, and as varnholt-matrix query."""
import subprocess

import numpy as np
import pytest

import varnholt

DELTA = 0.2


@pytest.fixture(scope="module")
def meshes(examples, tmp_path_factory):
    """The bundled meshes and copies stretched along one axis, written as OFF files."""
    out = tmp_path_factory.mktemp("collection")
    paths = []
    for name in ["sphere", "torus", "bumpy_sphere", "octahedron"]:
        vertices, faces = varnholt.read_mesh(str(examples / f"{name}.off"))
        paths.append(str(examples / f"{name}.off"))
        for s in (1, 2):
            stretched = vertices * np.array([1.0 + 0.15 * s, 1.0, 1.0])
            path = out / f"{name}-stretched{s}.off"
            with open(path, "w") as f:
                f.write(f"OFF\n{len(stretched)} {len(faces)} 0\n")
                f.writelines(f"{x!r} {y!r} {z!r}\n" for x, y, z in stretched.tolist())
                f.writelines(f"3 {a} {b} {c}\n" for a, b, c in faces.tolist())
            paths.append(str(path))
    return paths


@pytest.fixture(scope="module")
def collection(meshes):
    return varnholt.Collection(meshes, DELTA, threads=3)


@pytest.mark.parametrize("k", [1, 4, 12])
def test_nearest_equals_the_row_of_distances(collection, examples, k):
    query = varnholt.Shape(*varnholt.read_mesh(str(examples / "torus.off")), delta=DELTA)
    row = sorted(((varnholt.distance(query, s), i, varnholt.distance(query, s).pair)
                  for i, s in enumerate(collection.shapes)), key=lambda t: (t[0].distance, t[1]))
    found = collection.nearest(query, k)
    assert [(n.index, n.distance, n.pair) for n in found] == \
        [(i, r.distance, pair) for r, i, pair in row[:k]]
    assert found == collection.nearest(query, k, every_shape=True)
    assert found.exact and found.lower_bounds == [n.distance for n in found]
    assert found.searches <= len(collection)
    assert isinstance(found[0], varnholt.Neighbour)


def test_within_gives_every_shape_below_the_radius(collection, examples):
    every = collection.nearest(str(examples / "sphere.off"), 12, every_shape=True)
    radius = every[5].distance
    assert collection.within(str(examples / "sphere.off"), radius) == \
        [n for n in every if n.distance < radius]


def test_a_budget_certifies_each_ranks_interval(collection, examples):
    every = collection.nearest(str(examples / "bumpy_sphere.off"), 12, every_shape=True)
    found = collection.nearest(str(examples / "bumpy_sphere.off"), 3, budget=3)
    assert found.searches <= 3
    for rank, n in enumerate(found):
        assert found.lower_bounds[rank] <= every[rank].distance <= n.distance


def test_the_same_answers_as_varnholt_matrix_query(collection, meshes, examples, matrix_binary):
    query = str(examples / "octahedron.off")
    out = subprocess.run([matrix_binary, "query", "-d", str(DELTA), "-q", query, "--nearest", "5"]
                         + meshes, check=True, capture_output=True, text=True).stdout
    rows = [line.split(",") for line in out.splitlines()[1:] if not line.startswith("#")]
    found = collection.nearest(query, 5)
    assert [(n.index, repr(n.distance), n.pair) for n in found] == \
        [(int(r[2]), repr(float(r[5])), (int(r[6]), int(r[7]))) for r in rows]


def test_refuses_requests_without_answers(collection, examples):
    query = str(examples / "sphere.off")
    with pytest.raises(ValueError):
        collection.nearest(query, 0)
    with pytest.raises(ValueError):
        collection.nearest(query, 3, budget=2)
    with pytest.raises(ValueError):
        collection.within(query, -1.0)
