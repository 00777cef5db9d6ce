"""plot.mesh and the report functions' Python side: the heights drawn are geodesic distances
(SciPy's Dijkstra over the mesh's edges is the oracle), and a page is written whole or not at all."""
import numpy as np
import pytest
from scipy.sparse import coo_matrix
from scipy.sparse.csgraph import dijkstra

import varnholt
import varnholt.plot
from varnholt._core import _heights


@pytest.fixture(scope="module")
def torus(examples):
    return varnholt.Shape(*varnholt.read_mesh(str(examples / "torus.off")), delta=0.1)


def geodesic_heights(vertices, faces, source, diameter):
    edges = np.concatenate([faces[:, [0, 1]], faces[:, [1, 2]], faces[:, [0, 2]]])
    edges = np.unique(np.sort(edges, axis=1), axis=0)  # each side once: the matrix would sum them
    lengths = np.linalg.norm(vertices[edges[:, 0]] - vertices[edges[:, 1]], axis=1)
    n = len(vertices)
    graph = coo_matrix((lengths, (edges[:, 0], edges[:, 1])), shape=(n, n)).tocsr()
    return dijkstra(graph, directed=False, indices=source) / diameter


def test_heights_are_geodesic_distances_over_the_diameter(examples, torus):
    vertices, faces = varnholt.read_mesh(str(examples / "torus.off"))
    for r in (0, 7, len(torus.base_points) - 1):
        expected = geodesic_heights(vertices, faces, torus.base_points[r], torus.diameter)
        np.testing.assert_allclose(_heights(torus, r), expected, rtol=0, atol=1e-12)
    with pytest.raises(IndexError):
        _heights(torus, len(torus.base_points))


def test_mesh_picture_colours_every_face_and_marks_every_base_point(torus):
    ax = varnholt.plot.mesh(torus, 3)
    faces = [c for c in ax.collections if c.__class__.__name__ == "Poly3DCollection"]
    assert len(faces) == 1 and len(faces[0].get_facecolor()) == torus.face_count
    marked = sum(len(c.get_offsets()) for c in ax.collections if c not in faces)
    assert marked == len(torus.base_points) + 1  # every base point, and r once more
    assert "base point 3" in ax.figure.axes[-1].get_ylabel()


def test_a_failed_page_leaves_the_earlier_one(torus, tmp_path):
    result = varnholt.distance(torus, torus)
    page = tmp_path / "page.html"
    varnholt.report(torus, torus, result, page)
    before = page.read_bytes()
    assert before.startswith(b"<!DOCTYPE html>") and result.distance == 0
    wrong = varnholt.Result(result.distance, (-1, result.pair[1]), result.comparisons)
    with pytest.raises(ValueError, match="no base point"):
        varnholt.report(torus, torus, wrong, page)
    assert page.read_bytes() == before
    assert sorted(p.name for p in tmp_path.iterdir()) == ["page.html"]
