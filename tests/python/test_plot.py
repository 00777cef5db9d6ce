"""Each plot draws what it should, on the Agg backend."""
import matplotlib.pyplot as plt
import numpy as np
import pytest

import varnholt
import varnholt.plot as vplot


@pytest.fixture(scope="module")
def shapes(examples):
    return [varnholt.Shape(*varnholt.read_mesh(examples / name), 0.2)
            for name in ("sphere.off", "torus.off")]


def offsets(ax):
    return [collection.get_offsets() for collection in ax.collections]


def test_diagram_draws_the_h0_and_h1_points(shapes):
    fig, ax = plt.subplots()
    assert vplot.diagram(shapes[1], 0, ax=ax) is ax
    h0, h1 = shapes[1].diagram(0)
    drawn = offsets(ax)
    assert np.array_equal(drawn[0], h0) and np.array_equal(drawn[1], h1)
    plt.close(fig)


@pytest.mark.parametrize("first, second, cost, pairs", [
    ([[0, 10]], [[0, 1]], 9.0, [(0, 0)]),
    ([[0, 1]], [[0, 5]], 4.0, [(0, 0)]),
    ([], [[0, 3], [5, 9]], 4.0, [(None, 0), (None, 1)]),
    ([[0, 20], [2, 22]], [[0, 25], [0, 21]], 3.0, [(0, 1), (1, 0)]),
])
def test_the_bottleneck_matching_against_hand_worked_diagrams(first, second, cost, pairs):
    found_cost, found = vplot.bottleneck_matching(first, second)
    assert found_cost == cost
    assert sorted(found, key=str) == sorted(pairs, key=str)


def test_matching_draws_both_diagrams_and_a_line_per_matched_pair(shapes):
    a, b = shapes
    result = varnholt.distance(a, b)
    fig, ax = plt.subplots()
    vplot.matching(a, b, result, ax=ax)
    ra = int(np.flatnonzero(a.base_points == result.pair[0])[-1])
    rb = int(np.flatnonzero(b.base_points == result.pair[1])[-1])
    (a0, a1), (b0, b1) = a.diagram(ra), b.diagram(rb)
    drawn = offsets(ax)
    for expected, got in zip([a0, b0, a1, b1], drawn):
        assert np.array_equal(expected, got)
    lines = [line for line in ax.lines if line.get_gid() in ("match", "diagonal")]
    expected_lines = sum(len(vplot.bottleneck_matching(p, q)[1]) for p, q in ((a0, b0), (a1, b1)))
    assert len(lines) == expected_lines > 0
    # A point sent to the diagonal ends on its own diagonal point (x, x).
    for line in ax.lines:
        if line.get_gid() == "diagonal":
            x, y = line.get_data()
            assert x[0] == x[1] == y[1]
    plt.close(fig)


def test_matrix_orders_the_heat_map_by_the_dendrogram():
    # two tight groups: {a, c} and {b, d}
    M = np.array([[0, .9, .1, .8], [.9, 0, .85, .05], [.1, .85, 0, .9], [.8, .05, .9, 0]])
    names = ["a", "b", "c", "d"]
    fig, ax = plt.subplots()
    vplot.matrix(M, names, ax=ax)
    order, _ = vplot.clustering_order(M)
    labels = [label.get_text() for label in ax.get_yticklabels()]
    assert labels == [names[i] for i in order]
    assert {frozenset(labels[:2]), frozenset(labels[2:])} == {frozenset("ac"), frozenset("bd")}
    shown = ax.images[0].get_array()
    assert np.array_equal(shown, M[np.ix_(order, order)])
    assert len(fig.axes) == 3  # heat map, dendrogram, colour bar
    plt.close(fig)


def test_mds_recovers_points_on_a_line():
    x = np.array([0.0, 1.0, 3.0, 7.0])
    M = np.abs(x[:, None] - x[None, :])
    embedded = vplot.classical_mds(M)
    assert np.allclose(np.abs(embedded[:, 0] - embedded[0, 0]), x, atol=1e-9)
    assert np.allclose(embedded[:, 1], 0, atol=1e-6)
    fig, ax = plt.subplots()
    vplot.mds(M, ["p", "q", "r", "s"], ax=ax)
    assert [t.get_text() for t in ax.texts] == ["p", "q", "r", "s"]
    plt.close(fig)
