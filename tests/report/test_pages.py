"""The report pages in a real browser: headless Chromium, network off.

Each page must load without a console error, a failed request or any request beyond itself;
its WebGL canvases must show the meshes in the colours of its colour bar; its diagrams must hold
the points the Python package computes for the same shapes, its matching every point once at
the least largest cost (SciPy's matching, plot.bottleneck_matching, is the oracle); hovering a
diagram point must mark two vertices on the mesh. Screenshots go to VARNHOLT_REPORT_SHOTS when
it names a directory.
"""
import os
import shutil
import subprocess

import numpy as np
import pytest

import varnholt
from varnholt.plot import bottleneck_matching

from browser import Browser

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXAMPLES = os.path.join(SOURCE, "examples")
PAIR = ["sphere", "torus"]
COLLECTION = ["octahedron", "sphere", "torus", "bumpy_sphere"]
DELTA = 0.1

# Runs in the page: the pixels of every mesh canvas, sorted into background, the colour bar's
# colours under the light (a multiple of one of them), and the two vertex markers' colours.
# The canvases are read through copies made for reading, so that the readbacks of the test
# themselves draw no warning.
PIXELS_OF = r"""
const pixelsOf = (canvas) => {
  const copy = document.createElement('canvas');
  copy.width = canvas.width; copy.height = canvas.height;
  const context = copy.getContext('2d', { willReadFrequently: true });
  context.drawImage(canvas, 0, 0);
  return context.getImageData(0, 0, copy.width, copy.height).data;
};
"""
CANVAS_PIXELS = r"""
(() => {""" + PIXELS_OF + r"""
  const bar = document.querySelector('.colourbar canvas');
  const barPixels = pixelsOf(bar).slice(4 * bar.width * (bar.height >> 1), 4 * bar.width * ((bar.height >> 1) + 1));
  const ramp = [];
  for (let i = 0; i < barPixels.length; i += 4) ramp.push([barPixels[i], barPixels[i + 1], barPixels[i + 2]]);
  return [...document.querySelectorAll('.mesh canvas')].map((canvas) => {
    const p = pixelsOf(canvas);
    const count = { pixels: 0, background: 0, bar: 0, birth: 0, death: 0 };
    for (let i = 0; i < p.length; i += 8) {
      const r = p[i], g = p[i + 1], b = p[i + 2];
      ++count.pixels;
      if (r === 255 && g === 255 && b === 255) { ++count.background; continue; }
      if (r > 230 && g < 40 && b > 230) ++count.birth;
      if (r > 230 && g > 100 && g < 160 && b < 40) ++count.death;
      for (const c of ramp) {
        const k = (r * c[0] + g * c[1] + b * c[2]) / (c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        const e = Math.hypot(r - k * c[0], g - k * c[1], b - k * c[2]);
        if (k > 0.4 && k < 1.1 && e < 10) { ++count.bar; break; }
      }
    }
    return count;
  });
})()
"""

# Runs in the page: per diagram, its points of each side and its matching's lines.
DIAGRAMS = r"""
[...document.querySelectorAll('svg.diagram')].map((svg) => ({
  first: svg.querySelectorAll('.point.first').length,
  second: svg.querySelectorAll('.point.second').length,
  lines: [...svg.querySelectorAll('line.match')].map((l) =>
      [Number(l.dataset.first), Number(l.dataset.second), l.classList.contains('critical')]),
}))
"""


@pytest.fixture(scope="module")
def browser():
    b = Browser()
    yield b
    b.close()


@pytest.fixture(scope="module")
def matrix_program():
    program = os.environ.get("VARNHOLT_MATRIX_BINARY")
    if not program:
        pytest.fail("VARNHOLT_MATRIX_BINARY names no varnholt-matrix program")
    return program


def example(name):
    return os.path.join(EXAMPLES, name + ".off")


def shape(name):
    return varnholt.Shape(*varnholt.read_mesh(example(name)), delta=DELTA)


def base_number(s, vertex):
    return int(np.flatnonzero(np.asarray(s.base_points) == vertex)[-1])


def realising_diagrams(a, b):
    result = varnholt.distance(a, b)
    return (a.diagram(base_number(a, result.pair[0])), b.diagram(base_number(b, result.pair[1])))


def check_clean(page):
    assert page.problems() == []


def check_meshes_drawn(page, count):
    canvases = page.evaluate(CANVAS_PIXELS)
    assert len(canvases) == count
    for c in canvases:
        drawn = c["pixels"] - c["background"]
        assert drawn > 0.05 * c["pixels"], c
        assert c["bar"] > 0.8 * drawn, c
        assert c["birth"] == 0 and c["death"] == 0, c


def check_diagrams(page, expected):
    """expected: the two shapes' (h0, h1) of the realising pair."""
    drawn = page.evaluate(DIAGRAMS)
    assert len(drawn) == 2
    for dim, d in enumerate(drawn):
        first, second = expected[0][dim], expected[1][dim]
        assert (d["first"], d["second"]) == (len(first), len(second))
        matched_first = sorted(i for i, _, _ in d["lines"] if i >= 0)
        matched_second = sorted(j for _, j, _ in d["lines"] if j >= 0)
        assert matched_first == list(range(len(first)))
        assert matched_second == list(range(len(second)))
        cost, _ = bottleneck_matching(first, second)

        def line_cost(i, j):
            if i >= 0 and j >= 0:
                return float(np.max(np.abs(first[i] - second[j])))
            p = first[i] if i >= 0 else second[j]
            return abs(p[1] - p[0])

        costs = [line_cost(i, j) for i, j, _ in d["lines"]]
        critical = [line_cost(i, j) for i, j, c in d["lines"] if c]
        if d["lines"]:
            assert max(costs) == cost
            assert critical == [cost]


def check_hover_marks(page, side, shot=None):
    """Hovering a diagram point of one side's shape (0 or 1; the point drawn last, on top)
    marks two of its vertices on its mesh; moving away unmarks them. `shot`: a screenshot's
    name, taken while the point is hovered."""
    kind = ["first", "second"][side]
    x, y = page.evaluate("(() => { const p = [...document.querySelectorAll('svg.diagram .point.%s')]"
                         ".pop().getBoundingClientRect(); return [p.left + p.width / 2, "
                         "p.top + p.height / 2]; })()" % kind)
    mesh = "document.querySelectorAll('.mesh')[%d].dataset.marked" % side
    page.mouse("Moved", x, y)
    marked = page.evaluate(mesh)
    tip = page.evaluate("document.getElementById('tooltip').hidden ? '' : "
                        "document.getElementById('tooltip').textContent")
    canvases = page.evaluate(CANVAS_PIXELS)
    if shot:
        shoot(page, shot)
    page.mouse("Moved", 2, 2)
    unmarked = page.evaluate(mesh)
    assert len(marked.split(",")) == 2, marked
    assert all(v.isdigit() for v in marked.split(","))
    assert "birth" in tip and "death" in tip and "vertex " + marked.split(",")[0] in tip
    assert canvases[side]["birth"] > 0 and canvases[side]["death"] > 0, canvases[side]
    assert unmarked == ""


def shoot(page, name):
    directory = os.environ.get("VARNHOLT_REPORT_SHOTS")
    if directory:
        page.screenshot(os.path.join(directory, name))


def test_pair_page(browser, matrix_program, tmp_path):
    path = tmp_path / "pair.html"
    subprocess.run([matrix_program, "-d", str(DELTA), "--report", str(path)] +
                   [example(n) for n in PAIR], check=True)
    page = browser.open(str(path))
    check_clean(page)
    check_meshes_drawn(page, 2)
    check_diagrams(page, realising_diagrams(shape(PAIR[0]), shape(PAIR[1])))
    check_hover_marks(page, 1, shot="report-pair.png")
    check_clean(page)


def test_pair_page_from_python_is_the_programs(matrix_program, tmp_path):
    a, b = shape(PAIR[0]), shape(PAIR[1])
    varnholt.report(a, b, varnholt.distance(a, b), tmp_path / "python.html", names=PAIR)
    subprocess.run([matrix_program, "-d", str(DELTA), "--report", str(tmp_path / "program.html")]
                   + [example(n) for n in PAIR], check=True)
    assert (tmp_path / "python.html").read_bytes() == (tmp_path / "program.html").read_bytes()


def test_another_base_point_shows_its_heights_and_diagram(browser, matrix_program, tmp_path):
    path = tmp_path / "pair.html"
    subprocess.run([matrix_program, "-d", str(DELTA), "--report", str(path)] +
                   [example(n) for n in reversed(PAIR)], check=True)
    page = browser.open(str(path))
    torus = shape(PAIR[1])
    before = page.evaluate(CANVAS_PIXELS)[0]
    page.evaluate("(() => { const s = document.querySelector('.mesh select'); s.value = '5';"
                  " s.dispatchEvent(new Event('change')); })()")
    after = page.evaluate(CANVAS_PIXELS)[0]
    drawn = page.evaluate(DIAGRAMS)
    h0, h1 = torus.diagram(5)
    assert [d["first"] for d in drawn] == [len(h0), len(h1)]
    assert all(d["lines"] == [] for d in drawn)  # matched only for the realising pair
    assert after["bar"] > 0.8 * (after["pixels"] - after["background"])
    assert after != before
    check_hover_marks(page, 0)
    check_clean(page)


def click_cell(page, first, second):
    """Clicks the heat map's cell of shapes first and second (positions in the list)."""
    x, y = page.evaluate(
        "(() => { const d = JSON.parse(document.getElementById('varnholt-data').textContent);"
        " const c = document.querySelector('.heat canvas'), b = c.getBoundingClientRect();"
        " const cell = c.width / d.shapes.length;"
        " return [b.left + (d.order.indexOf(%d) + 0.5) * cell, b.top + (d.order.indexOf(%d) + 0.5) * cell]; })()"
        % (second, first))
    page.mouse("Moved", x, y)
    page.mouse("Pressed", x, y)
    page.mouse("Released", x, y)


def test_collection_page(browser, matrix_program, tmp_path):
    path, csv = tmp_path / "collection.html", tmp_path / "matrix.csv"
    subprocess.run([matrix_program, "-d", str(DELTA), "--report", str(path), "-o", str(csv)] +
                   [example(n) for n in COLLECTION], check=True)
    page = browser.open(str(path))
    check_clean(page)
    n = len(COLLECTION)
    assert page.evaluate("document.querySelectorAll('svg path.tree').length") == n - 1
    assert page.evaluate("document.querySelectorAll('svg .mdsPoint').length") == n
    check_heat_map(page, np.loadtxt(csv, delimiter=",", skiprows=1, usecols=range(1, n + 1)))
    sphere, torus = COLLECTION.index("sphere"), COLLECTION.index("torus")
    click_cell(page, sphere, torus)
    check_meshes_drawn(page, 2)
    check_diagrams(page, realising_diagrams(shape("sphere"), shape("torus")))
    check_hover_marks(page, 1, shot="report-collection-pair.png")
    check_clean(page)


def check_heat_map(page, M):
    """Each cell's colour is the colour bar's at its distance over the bar's top."""
    cells = page.evaluate(
        "(() => {" + PIXELS_OF + "const d = JSON.parse(document.getElementById('varnholt-data').textContent);"
        " const c = document.querySelector('.heat canvas'), heat = pixelsOf(c);"
        " const cell = c.width / d.shapes.length;"
        " const bar = document.querySelector('.colourbar canvas');"
        " const ramp = pixelsOf(bar).slice(4 * bar.width * 7, 4 * bar.width * 8);"
        " const at = (x, y) => { const i = 4 * (Math.floor(y) * c.width + Math.floor(x));"
        "   return [heat[i], heat[i + 1], heat[i + 2]]; };"
        " return {order: d.order, top: d.colourTop, ramp: Array.from(ramp),"
        "  cells: d.order.map((i, y) => d.order.map((j, k) => at((k + 0.5) * cell, (y + 0.5) * cell)))}; })()")
    ramp = np.array(cells["ramp"]).reshape(-1, 4)[:, :3]
    for y, i in enumerate(cells["order"]):
        for k, j in enumerate(cells["order"]):
            nearest = int(np.argmin(np.abs(ramp - np.array(cells["cells"][y][k])).sum(axis=1)))
            wanted = min(1.0, M[i, j] / cells["top"]) * (len(ramp) - 1)
            assert abs(nearest - wanted) <= 3, (i, j, nearest, wanted)


def test_collection_page_without_meshes_stays_small_and_says_why(browser, matrix_program, tmp_path):
    """Beyond the shapes a page carries meshes for, a cell opens the diagrams and a note; the
    page then leaves three.js out."""
    paths = []
    for k in range(13):  # one more than the meshes' limit: copies under names of their own
        copy = tmp_path / ("copy%02d" % k) / (COLLECTION[k % len(COLLECTION)] + ".off")
        copy.parent.mkdir()
        shutil.copy(example(COLLECTION[k % len(COLLECTION)]), copy)
        paths.append(str(copy))
    path = tmp_path / "collection.html"
    subprocess.run([matrix_program, "-d", str(DELTA), "--report", str(path)] + paths, check=True)
    assert path.stat().st_size < 200_000
    page = browser.open(str(path))
    click_cell(page, 1, 2)
    assert page.evaluate("document.querySelectorAll('.mesh canvas').length") == 0
    assert "at most 12 shapes" in page.evaluate("document.getElementById('page').textContent")
    assert len(page.evaluate(DIAGRAMS)) == 2
    check_clean(page)
