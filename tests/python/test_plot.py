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


def text_boxes(figure, texts):
    figure.canvas.draw()
    renderer = figure.canvas.get_renderer()
    return [text.get_window_extent(renderer) for text in texts if text.get_text()]


def assert_apart_and_inside(figure, texts):
    boxes = text_boxes(figure, texts)
    whole = figure.bbox
    for k, box in enumerate(boxes):
        assert whole.x0 <= box.x0 and box.x1 <= whole.x1 and whole.y0 <= box.y0 <= box.y1 <= whole.y1
        for other in boxes[k + 1:]:
            assert not box.overlaps(other), (box, other)


def test_a_large_matrix_keeps_every_name_apart_and_inside_its_new_figure():
    rng = np.random.default_rng(3)
    x = rng.random((26, 3))
    M = np.sqrt(((x[:, None] - x[None]) ** 2).sum(-1))
    names = ["shape_{}_{}".format(chr(97 + i), "long" * (i % 3)) for i in range(26)]
    ax = vplot.matrix(M, names)
    rows, columns = ax.get_yticklabels(), ax.get_xticklabels()
    assert_apart_and_inside(ax.figure, rows)
    assert_apart_and_inside(ax.figure, columns)
    # the dendrogram stands over the columns, clear of the row names at the left
    row_right = max(box.x1 for box in text_boxes(ax.figure, rows))
    heat = ax.get_window_extent()
    assert row_right <= heat.x0 + 1
    tree = [other for other in ax.figure.axes if other is not ax and other.collections]
    assert tree and tree[0].get_window_extent().y0 >= heat.y1 - 1
    plt.close(ax.figure)


def test_diagram_and_matching_name_their_axes_and_shapes(shapes):
    ax = vplot.diagram(shapes[1], 0, name="torus")
    assert (ax.get_xlabel(), ax.get_ylabel()) == ("birth (height)", "death (height)")
    assert ax.get_title().startswith("torus: base point 0")
    plt.close(ax.figure)
    result = varnholt.distance(*shapes)
    ax = vplot.matching(*shapes, result, names=("sphere", "torus"))
    labels = [text.get_text() for text in ax.get_legend().get_texts()]
    assert any(label.startswith("sphere H0") for label in labels)
    assert any(label.startswith("torus H1") for label in labels)
    assert "sphere vs torus" in ax.get_title()
    # The first diagram's open markers lie over the second's, so shared points show both.
    first, second = ax.collections[0], ax.collections[1]
    assert first.get_zorder() > second.get_zorder()
    assert len(first.get_facecolor()) == 0 or first.get_facecolor()[0][3] == 0
    plt.close(ax.figure)


def test_mds_labels_its_axes_and_keeps_close_labels_apart():
    points = np.array([[0, 0], [0.01, 0.005], [0.02, 0], [1, 1], [0.015, 0.012]])
    M = np.sqrt(((points[:, None] - points[None]) ** 2).sum(-1))
    ax = vplot.mds(M, ["alpha", "beta", "gamma", "delta", "epsilon"])
    assert ax.get_xlabel().startswith("MDS dimension 1") and ax.get_ylabel().startswith("MDS")
    assert_apart_and_inside(ax.figure, ax.texts)
    plt.close(ax.figure)


def test_mds_of_one_shape_and_names_of_the_wrong_length():
    ax = vplot.mds(np.zeros((1, 1)), ["alone"])
    assert [t.get_text() for t in ax.texts] == ["alone"]
    plt.close(ax.figure)
    with pytest.raises(ValueError, match="names"):
        vplot.mds(np.zeros((3, 3)), ["a", "b"])
