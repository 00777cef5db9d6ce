"""What a Python user expects of the package: a version, a command, types, values that compare,
unpack and pickle, matrices with their details and repeats, a bottleneck distance, progress,
and documentation on everything public."""
import csv
import itertools
import os
import pathlib
import pickle
import re
import subprocess
import sys

import numpy as np
import pytest

import varnholt

SOURCE = pathlib.Path(__file__).resolve().parents[2]
MESHES = ["octahedron.off", "sphere.off", "torus.off"]
DELTA = 0.2


def package_environment():
    return dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))


def test_the_version_is_the_programs(matrix_binary):
    cmake = (SOURCE / "CMakeLists.txt").read_text()
    assert varnholt.__version__ == re.search(r"project\(varnholt\s+VERSION\s+([0-9.]+)",
                                             cmake).group(1)
    shown = subprocess.run([matrix_binary, "--version"], capture_output=True, text=True).stdout
    assert varnholt.__version__ in shown


def test_python_m_varnholt_writes_the_programs_matrix_file(matrix_binary, examples, tmp_path):
    paths = [str(examples / name) for name in MESHES]
    subprocess.run([matrix_binary, "-d", str(DELTA), "-o", str(tmp_path / "m.csv"), *paths],
                   check=True, capture_output=True)
    done = subprocess.run([sys.executable, "-m", "varnholt", "-d", str(DELTA), *paths],
                          capture_output=True, env=package_environment())
    assert done.returncode == 0, done.stderr
    assert done.stdout == (tmp_path / "m.csv").read_bytes()
    missing = subprocess.run([sys.executable, "-m", "varnholt", "-d", "0.2", paths[0],
                              str(tmp_path / "none.off")], capture_output=True, text=True,
                             env=package_environment())
    assert missing.returncode == 1 and missing.stderr.startswith("ERROR: ")
    assert "none.off" in missing.stderr and missing.stdout == ""


def test_a_result_compares_unpacks_and_converts(examples):
    shape = varnholt.Shape(*varnholt.read_mesh(examples / "sphere.off"), DELTA)
    other = varnholt.Shape(*varnholt.read_mesh(examples / "torus.off"), DELTA)
    result = varnholt.distance(shape, other)
    value, pair, comparisons = result
    assert float(result) == value == result.distance and isinstance(value, float)
    assert result == varnholt.Result(value, pair, comparisons) == varnholt.distance(shape, other)
    assert isinstance(pair, tuple) and isinstance(comparisons, int)
    with pytest.raises(AttributeError):
        result.distance = 0.0


def test_a_pickled_shape_gives_the_same_values(examples):
    shapes = [varnholt.Shape(*varnholt.read_mesh(examples / name), DELTA, seed=3)
              for name in ("sphere.off", "torus.off")]
    copies = [pickle.loads(pickle.dumps(shape)) for shape in shapes]
    for shape, copy in zip(shapes, copies):
        for name in ("delta", "seed", "diameter", "average_edge_length", "epsilon",
                     "vertex_count", "edge_count", "face_count"):
            assert getattr(copy, name) == getattr(shape, name), name
        assert np.array_equal(copy.base_points, shape.base_points)
        for r in range(len(shape.base_points)):
            for mine, theirs in zip(copy.diagram(r), shape.diagram(r)):
                assert np.array_equal(mine, theirs)
    assert varnholt.distance(*copies) == varnholt.distance(*shapes)
    state = shapes[0].__getstate__()
    truncated = state[:13] + (state[13][:-1],)
    with pytest.raises(ValueError, match="state"):
        varnholt.Shape.__new__(varnholt.Shape).__setstate__(truncated)


def read_table(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


@pytest.fixture(scope="module")
def program_tables(matrix_binary, examples, tmp_path_factory):
    folder = tmp_path_factory.mktemp("tables")
    paths = [str(examples / name) for name in MESHES]
    subprocess.run([matrix_binary, "-d", str(DELTA), "-s", "5", "--repeats", "3",
                    "-o", str(folder / "m.csv"), "-p", str(folder / "p.csv"), *paths],
                   check=True, capture_output=True)
    return paths, read_table(folder / "p.csv"), read_table(folder / "m-stats.csv")


def test_details_and_repeats_equal_the_programs_tables(program_tables):
    paths, pairs, stats = program_tables
    result = varnholt.matrix(paths, DELTA, seed=5, repeats=3, details=True)
    assert result.names == ["octahedron", "sphere", "torus"]
    assert result.draws.shape == (3, 3, 3) and np.array_equal(result.draws[0], result.matrix)
    for row in pairs:
        i, j = result.names.index(row["first"]), result.names.index(row["second"])
        d = int(row["seed"]) - 5
        assert result.draws[d, i, j] == float(row["distance"])
        if d == 0:
            assert tuple(result.pairs[i, j]) == (int(row["first_base_point"]),
                                                 int(row["second_base_point"]))
            assert tuple(result.pairs[j, i]) == tuple(result.pairs[i, j])[::-1]
            assert result.comparisons[i, j] == int(row["comparisons"])
    for row in stats:
        i, j = result.names.index(row["first"]), result.names.index(row["second"])
        s = result.statistics
        assert (s.mean[i, j], s.minimum[i, j], s.maximum[i, j], s.deviation[i, j]) == (
            float(row["mean"]), float(row["min"]), float(row["max"]), float(row["sd"]))


def test_prepared_shapes_and_paths_give_one_matrix(examples):
    paths = [examples / name for name in MESHES]
    shapes = [varnholt.Shape(*varnholt.read_mesh(path), DELTA) for path in paths]
    expected = varnholt.matrix(paths, DELTA)
    assert np.array_equal(varnholt.matrix(shapes), expected)
    assert np.array_equal(varnholt.matrix([shapes[0], paths[1], shapes[2]], DELTA), expected)
    with pytest.raises(ValueError, match="repeats"):
        varnholt.matrix(shapes, repeats=2)


@pytest.mark.parametrize("paths, names", [
    (["a/scan.off", "b/scan.off"], ["a/scan", "b/scan"]),
    (["x/scan.off", "x/deep/scan.off", "bunny.ply"], ["x/scan", "deep/scan", "bunny"]),
])
def test_shape_names_follow_the_program(paths, names):
    assert varnholt.shape_names(paths) == names


def brute_force_bottleneck(first, second):
    """The least largest cost over every perfect matching of the augmented diagrams."""
    first, second = np.reshape(first, (-1, 2)), np.reshape(second, (-1, 2))
    p, q = len(first), len(second)
    a = list(first) + [(y[0], y[0]) for y in second]
    b = list(second) + [(x[0], x[0]) for x in first]

    def cost(i, j):
        if i < p and j < q:
            return max(abs(a[i][0] - b[j][0]), abs(a[i][1] - b[j][1]))
        if i < p:
            return abs(a[i][1] - a[i][0]) if j == q + i else np.inf
        if j < q:
            return abs(b[j][1] - b[j][0]) if i == p + j else np.inf
        return 0.0

    return min(max([cost(i, j) for i, j in enumerate(perm)] or [0.0])
               for perm in itertools.permutations(range(p + q)))


def test_the_bottleneck_distance_against_every_matching():
    rng = np.random.default_rng(7)
    for _ in range(60):
        first = np.sort(rng.integers(0, 9, (rng.integers(0, 4), 2)) / 8.0, axis=1)
        second = np.sort(rng.integers(0, 9, (rng.integers(0, 4), 2)) / 8.0, axis=1)
        expected = brute_force_bottleneck(first, second)
        result = varnholt.bottleneck(first, second)
        assert result.distance == expected, (first, second)
        assert result.matching_cost == expected
        matched = [i for i, _ in result.matching if i is not None]
        assert sorted(matched) == list(range(len(first)))
        assert sorted(j for _, j in result.matching if j is not None) == list(range(len(second)))
    assert varnholt.bottleneck([[0, 3], [1, 2], [5, 4]], np.zeros((0, 2)), matching=False) == (
        3.0, None, None)


def test_the_bottleneck_distance_is_the_searchs(examples):
    a = varnholt.Shape(*varnholt.read_mesh(examples / "sphere.off"), DELTA)
    b = varnholt.Shape(*varnholt.read_mesh(examples / "torus.off"), DELTA)
    result = varnholt.distance(a, b)
    ra = int(np.flatnonzero(a.base_points == result.pair[0])[-1])
    rb = int(np.flatnonzero(b.base_points == result.pair[1])[-1])
    values = [varnholt.bottleneck(p, q, a.epsilon, matching=False).distance
              for p, q in zip(a.diagram(ra), b.diagram(rb))]
    assert max(values) == result.distance


def recorder():
    calls = []
    return calls, lambda stage, done, total: calls.append((stage, done, total))


def stage_ends(calls):
    """Each stage's last report, in the order the stages came."""
    ends = []
    for stage, done, total in calls:
        if ends and ends[-1][0] == stage:
            ends[-1] = (stage, done, total)
        else:
            ends.append((stage, done, total))
    return ends


def test_progress_shows_every_stage_and_ends_each_at_its_total(examples):
    calls, progress = recorder()
    varnholt.matrix([examples / name for name in MESHES], DELTA, progress=progress)
    assert stage_ends(calls) == [("preparing shapes", 3, 3), ("searching pairs", 3, 3)]
    calls, progress = recorder()
    vertices, faces = varnholt.read_mesh(examples / "bumpy_sphere.off")
    a = varnholt.Shape(vertices, faces, 0.1, progress=progress)
    ends = stage_ends(calls)
    assert [stage for stage, _, _ in ends] == ["diameter and base points", "distance rows",
                                               "diagrams"]
    assert all(done == total > 0 for _, done, total in ends)
    calls, progress = recorder()
    varnholt.distance(a, a, progress=progress)
    count = 2 * len(a.base_points)
    assert stage_ends(calls) == [("searching", count, count)]
    assert all(done <= total for _, done, total in calls)


def public_names():
    return [getattr(varnholt, name) for name in varnholt.__all__ if name != "__version__"]


def test_everything_public_has_a_docstring():
    import varnholt.plot

    missing = []
    for thing in public_names() + [getattr(varnholt.plot, n) for n in dir(varnholt.plot)
                                   if not n.startswith("_") and callable(getattr(varnholt.plot, n))
                                   and getattr(getattr(varnholt.plot, n), "__module__", "")
                                   == "varnholt.plot"]:
        if not (thing.__doc__ or "").strip():
            missing.append(thing)
        for name, member in vars(thing).items() if isinstance(thing, type) else []:
            if isinstance(member, property) or type(member).__name__ in ("property",
                                                                          "_tuplegetter"):
                if not (member.__doc__ or "").strip() or member.__doc__.startswith("Alias for"):
                    missing.append((thing, name))
    for name in dir(varnholt.Shape):
        member = getattr(varnholt.Shape, name)
        if isinstance(member, property) and not (member.__doc__ or "").strip():
            missing.append(("Shape", name))
    assert not missing


def test_help_names_the_plots_and_the_column_order():
    text = varnholt.__doc__
    assert "varnholt.plot" in text and "(birth, death)" in text
    assert "(birth, death)" in varnholt.Shape.diagram.__doc__
    assert "death, birth" not in varnholt.Shape.diagram.__doc__


def test_the_stubs_name_every_public_name():
    stub = (SOURCE / "src/python/varnholt/__init__.pyi").read_text()
    for name in varnholt.__all__:
        assert re.search(r"\b{}\b".format(re.escape(name)), stub), name
    assert "npt.NDArray[np.float64]" in stub
