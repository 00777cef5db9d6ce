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


# A cache prepared by varnholt-matrix, opened by Collection.from_cache: the list is the one the
# program is given (paths, then the list file's), and every answer, positions included, is the
# program's over the same cache.

def run_query(matrix_binary, cache, arguments, query, request):
    """varnholt-matrix query's rows (position, lower bound, distance, pair) and its count of
    searches."""
    out = subprocess.run([matrix_binary, "query", "-d", str(DELTA), "-c", str(cache), "-q", query]
                         + request + arguments, check=True, capture_output=True,
                         text=True).stdout
    lines = out.splitlines()[1:]
    rows = [r.split(",") for r in lines if not r.startswith("#")]
    searches = int(lines[-1].split(": ")[1].split()[0])
    return [(int(r[2]), float(r[4]), float(r[5]), (int(r[6]), int(r[7]))) for r in rows], searches


def answer_of(found):
    return [(n.index, b, n.distance, n.pair) for n, b in zip(found, found.lower_bounds)], \
        found.searches


def cache_files(cache):
    return sorted((p.name, p.stat().st_mtime_ns, p.stat().st_size) for p in cache.iterdir())


@pytest.fixture(scope="module")
def prepared_cache(meshes, matrix_binary, tmp_path_factory):
    """A cache of the meshes prepared by varnholt-matrix (no index yet), and the collection's
    arguments: two paths, then a list file in another order than the meshes', with a comment
    and a blank line."""
    folder = tmp_path_factory.mktemp("cache")
    cache = folder / "cache"
    cache.mkdir()
    order = meshes[5:] + meshes[2:5]
    listed = folder / "meshes.txt"
    listed.write_text("# the collection\n" + "\n".join(order[:4]) + "\n\n  " +
                      "\n".join(order[4:]) + " \n")
    first = meshes[1::-1]
    subprocess.run([matrix_binary, "-d", str(DELTA), "-c", str(cache), "-l", str(listed),
                    "--prepare-only"] + first, check=True, capture_output=True)
    return cache, first, listed


REQUESTS = [["--nearest", "1"], ["--nearest", "4"], ["--nearest", "12"],
            ["--nearest", "5", "--budget", "5"], ["--within", "0.2"], ["--within", "0.5"]]


def python_answer(collection, query, request):
    if request[0] == "--within":
        return answer_of(collection.within(query, float(request[1])))
    budget = int(request[3]) if len(request) > 2 else None
    return answer_of(collection.nearest(query, int(request[1]), budget=budget))


@pytest.mark.parametrize("with_index", [False, True])
def test_a_prepared_cache_gives_the_answers_of_varnholt_matrix_query(
        prepared_cache, examples, matrix_binary, with_index):
    cache, first, listed = prepared_cache
    arguments = first + ["-l", str(listed)]
    index = cache / f"index-s1-d{np.float64(DELTA).view(np.uint64):016x}.index"
    if with_index:
        run_query(matrix_binary, cache, arguments, str(examples / "sphere.off"),
                  ["--nearest", "1"])
    assert index.exists() == with_index
    before = cache_files(cache)
    collection = varnholt.Collection.from_cache(cache, DELTA, meshes=first, list_file=listed,
                                                threads=2)
    assert len(collection) == 12 and collection.paths[:2] == first
    queries = [str(examples / f"{name}.off") for name in ["octahedron", "torus"]]
    python = [python_answer(collection, q, r) for q in queries for r in REQUESTS]
    assert cache_files(cache) == before  # the cache is only read
    assert python == [run_query(matrix_binary, cache, arguments, q, r)
                      for q in queries for r in REQUESTS]


def test_a_cache_without_the_meshes_preparation_or_with_a_damaged_one_is_refused(
        prepared_cache, examples, meshes, tmp_path):
    cache, first, listed = prepared_cache
    with pytest.raises(ValueError, match="holds no preparation of this mesh for seed 2 "):
        varnholt.Collection.from_cache(cache, DELTA, seed=2, meshes=first)
    with pytest.raises(ValueError, match="does not exist or is not a directory"):
        varnholt.Collection.from_cache(tmp_path / "missing", DELTA, meshes=first)
    damaged = tmp_path / "damaged"
    damaged.mkdir()
    for f in cache.glob("*.prep"):
        data = bytearray(f.read_bytes())
        data[-20] ^= 1
        (damaged / f.name).write_bytes(bytes(data))
    with pytest.raises(ValueError, match=r"\.prep: is damaged \(its checksum does not match\)"):
        collection = varnholt.Collection.from_cache(damaged, DELTA, meshes=meshes)
        collection.nearest(str(examples / "torus.off"), 1)
