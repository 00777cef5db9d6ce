// The page of a varnholt comparison or collection. Its data stands in the JSON element
// #varnholt-data (written by the report library); three.js and its orbit controls are inlined
// before this script. Nothing is fetched.
"use strict";
(function () {
  const data = JSON.parse(document.getElementById("varnholt-data").textContent);
  const SVG = "http://www.w3.org/2000/svg";
  const MESH_SIZE = 420;        // pixels of each mesh view
  const DIAGRAM_SIZE = 300;     // pixels of each diagram
  const MARKER_SHARE = 0.012;   // base-point marker radius, a share of the mesh's extent
  const COLOURS = { background: 0xffffff, basePoint: 0x222222, realising: 0xd62728,
                    birth: 0xff00ff, death: 0xff8000 };
  // Viridis, sampled at nine even steps: dark (height 0) to light (the top of the scale).
  const RAMP = [[68, 1, 84], [71, 44, 122], [59, 81, 139], [44, 113, 142], [33, 144, 141],
                [39, 173, 129], [92, 200, 99], [170, 220, 50], [253, 231, 37]];

  // --- Small helpers ------------------------------------------------------------------------

  function decode(base64, Type) {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    return new Type(bytes.buffer);
  }
  function colourAt(t) {  // t in [0, 1] -> [r, g, b] in [0, 1]
    const x = Math.min(1, Math.max(0, t)) * (RAMP.length - 1);
    const k = Math.min(RAMP.length - 2, Math.floor(x)), f = x - k;
    return RAMP[k].map((c, i) => (c + f * (RAMP[k + 1][i] - c)) / 255);
  }
  function fmt(x) { return Number(x).toPrecision(6).replace(/\.?0+(e|$)/, "$1"); }
  function element(tag, attributes, parent, text) {
    const e = tag.startsWith("svg:") ? document.createElementNS(SVG, tag.slice(4))
                                     : document.createElement(tag);
    for (const [k, v] of Object.entries(attributes || {})) e.setAttribute(k, v);
    if (text !== undefined) e.textContent = text;
    if (parent) parent.appendChild(e);
    return e;
  }
  const tooltip = document.getElementById("tooltip");
  function showTip(event, text) {
    tooltip.textContent = text;
    tooltip.hidden = false;
    tooltip.style.left = (event.clientX + 14) + "px";
    tooltip.style.top = (event.clientY + 10) + "px";
  }
  function hideTip() { tooltip.hidden = true; }
  function baseLabel(shape, r) { return "base point " + r + " (vertex " + shape.basePoints[r] + ")"; }

  // --- A mesh coloured by the heights of one base point --------------------------------------

  class MeshView {
    constructor(parent, shape, realisingBase, onPick) {
      this.shape = shape;
      this.panel = element("div", { class: "panel mesh" }, parent);
      element("div", { class: "caption" }, this.panel, shape.name + ": " + shape.vertexCount +
              " vertices" + (shape.mesh.decimated ? ", drawn decimated to " +
              shape.mesh.drawnVertices + " (for display only)" : ""));
      this.renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
      this.renderer.setSize(MESH_SIZE, MESH_SIZE);
      this.renderer.setClearColor(COLOURS.background);
      this.panel.appendChild(this.renderer.domElement);
      this.select = element("select", { "aria-label": "base point of " + shape.name }, this.panel);
      shape.basePoints.forEach((v, r) => {
        if (!(r in shape.diagrams)) return;  // a collection carries its pairs' base points
        const known = r in shape.views ? "" : " (diagram only)";
        element("option", { value: r }, this.select,
                baseLabel(shape, r) + (r === realisingBase ? ", realising" : "") + known);
      });
      this.select.addEventListener("change", () => onPick(Number(this.select.value)));
      this.note = element("div", { class: "note" }, this.panel);
      this.buildScene(realisingBase);
      const controls = new THREE.OrbitControls(this.camera, this.renderer.domElement);
      controls.target.copy(this.geometry.boundingSphere.center);
      controls.update();
      controls.addEventListener("change", () => this.render());
    }

    buildScene(realisingBase) {
      const shape = this.shape;
      const geometry = new THREE.BufferGeometry();
      geometry.setAttribute("position",
                            new THREE.BufferAttribute(decode(shape.mesh.positions, Float32Array), 3));
      geometry.setIndex(new THREE.BufferAttribute(decode(shape.mesh.triangles, Uint16Array), 1));
      geometry.computeVertexNormals();
      geometry.computeBoundingSphere();
      this.colours = new Float32Array(3 * shape.mesh.drawnVertices).fill(0.8);
      geometry.setAttribute("color", new THREE.BufferAttribute(this.colours, 3));
      this.geometry = geometry;
      const material = new THREE.MeshLambertMaterial({ vertexColors: THREE.VertexColors,
                                                       side: THREE.DoubleSide });
      this.scene = new THREE.Scene();
      this.scene.add(new THREE.Mesh(geometry, material));
      this.scene.add(new THREE.AmbientLight(0xffffff, 0.55));
      const { center, radius } = geometry.boundingSphere;
      this.radius = radius;
      this.camera = new THREE.PerspectiveCamera(35, 1, radius / 100, radius * 100);
      // From above the side of the realising base point, so that it faces the viewer while
      // the shape is seen at a slant, not edge on.
      const towards = new THREE.Vector3().fromArray(shape.points[shape.basePoints[realisingBase]])
                                          .sub(center);
      if (towards.length() > radius * 1e-6) towards.normalize();
      towards.add(new THREE.Vector3(0.25, 0.35, 1).normalize()).normalize();
      this.camera.position.copy(center).addScaledVector(towards, radius * 3.4);
      this.camera.lookAt(center);
      const light = new THREE.DirectionalLight(0xffffff, 0.5);
      light.position.set(1, 1, 2);
      this.camera.add(light);
      this.scene.add(this.camera);
      this.baseMarkers = shape.basePoints.map((v, r) => {
        const colour = r === realisingBase ? COLOURS.realising : COLOURS.basePoint;
        return this.marker(v, colour, r === realisingBase ? 2 : 1, false);
      });
      this.ends = [this.marker(null, COLOURS.birth, 2.2, true),
                   this.marker(null, COLOURS.death, 2.2, true)];
    }

    // A sphere at vertex v (null: placed later); `onTop` ones show through the surface.
    marker(v, colour, size, onTop) {
      const material = new THREE.MeshBasicMaterial({ color: colour, depthTest: !onTop });
      const sphere = new THREE.Mesh(new THREE.SphereBufferGeometry(
          this.radius * MARKER_SHARE * size, 12, 8), material);
      if (onTop) sphere.renderOrder = 1;
      if (v === null) sphere.visible = false;
      else sphere.position.fromArray(this.shape.points[v]);
      this.scene.add(sphere);
      return sphere;
    }

    // Colours the surface by the heights of base point r, on the scale [0, top].
    show(r, top) {
      this.select.value = r;
      this.baseMarkers.forEach((m, k) => m.scale.setScalar(k === r ? 1.6 : 1));
      const view = this.shape.views[r];
      this.note.textContent = view ? "" : "The page carries the heights of " +
          Object.keys(this.shape.views).length + " of " + this.shape.basePoints.length +
          " base points; this one's diagram is shown, its heights are not.";
      if (view) {
        const heights = decode(view.heights, Uint16Array);
        heights.forEach((h, i) => this.colours.set(colourAt(h / 65535 / top), 3 * i));
      } else {
        this.colours.fill(0.8);
      }
      this.geometry.attributes.color.needsUpdate = true;
      this.mark(null);
    }

    // Marks the vertices where a diagram point's heights are reached, or none.
    mark(ends) {
      this.ends.forEach((m, k) => {
        m.visible = ends !== null;
        if (ends) m.position.fromArray(this.shape.points[ends[k]]);
      });
      this.panel.dataset.marked = ends ? ends.join(",") : "";
      this.render();
    }

    render() { this.renderer.render(this.scene, this.camera); }

    dispose() {
      this.renderer.dispose();
      this.renderer.forceContextLoss();
    }
  }

  function colourBar(parent, caption, top, beyond) {
    const bar = element("div", { class: "colourbar" }, parent);
    element("span", {}, bar, caption + ": 0");
    const canvas = element("canvas", { width: 200, height: 14 }, bar);
    const context = canvas.getContext("2d");
    for (let x = 0; x < canvas.width; ++x) {
      const [r, g, b] = colourAt(x / (canvas.width - 1)).map((c) => Math.round(255 * c));
      context.fillStyle = "rgb(" + r + "," + g + "," + b + ")";
      context.fillRect(x, 0, 1, canvas.height);
    }
    const label = element("span", {}, bar, (beyond ? "≥ " : "") + fmt(top));
    return (newTop) => { label.textContent = fmt(newTop); };
  }

  // --- Two diagrams of one dimension and their matching --------------------------------------

  // points[s]: the diagram points of side s (0, 1); matching: as the data holds it, or null.
  function drawDiagram(parent, title, points, matching, onHover) {
    const panel = element("div", { class: "panel" }, parent);
    element("h2", {}, panel, title);
    const pad = 34, size = DIAGRAM_SIZE;
    const svg = element("svg:svg", { width: size, height: size, class: "diagram" }, panel);
    const all = points[0].concat(points[1]).flat();
    const top = Math.max(0.05, ...all) * 1.05;
    const X = (x) => pad + (x / top) * (size - pad - 8);
    const Y = (y) => size - pad - (y / top) * (size - pad - 8);
    element("svg:path", { class: "axis", d: "M" + X(0) + "," + Y(top) + "V" + Y(0) + "H" + X(top) }, svg);
    element("svg:line", { class: "diagonal", x1: X(0), y1: Y(0), x2: X(top), y2: Y(top) }, svg);
    element("svg:text", { x: X(top / 2), y: size - 6, "text-anchor": "middle" }, svg, "birth");
    element("svg:text", { x: 10, y: Y(top / 2), transform: "rotate(-90 10 " + Y(top / 2) + ")",
                          "text-anchor": "middle" }, svg, "death");
    element("svg:text", { x: X(0), y: size - pad + 14, "text-anchor": "middle" }, svg, "0");
    element("svg:text", { x: X(top), y: size - pad + 14, "text-anchor": "end" }, svg, fmt(top));
    const critical = matching && matching.critical >= 0 ? matching.pairs[matching.critical] : null;
    if (matching) {
      matching.pairs.forEach(([i, j], k) => {
        const from = i >= 0 ? points[0][i] : [points[1][j][0], points[1][j][0]];
        const to = j >= 0 ? points[1][j] : [points[0][i][0], points[0][i][0]];
        const kind = "match" + (i < 0 || j < 0 ? " toDiagonal" : "") +
                     (k === matching.critical ? " critical" : "");
        element("svg:line", { class: kind, x1: X(from[0]), y1: Y(from[1]), x2: X(to[0]),
                              y2: Y(to[1]), "data-first": i, "data-second": j }, svg);
      });
    }
    points.forEach((side, s) => side.forEach(([b, d], i) => {
      const isCritical = critical && critical[s] === i;
      const attributes = { class: "point " + (s === 0 ? "first" : "second") +
                           (isCritical ? " critical" : ""), "data-side": s, "data-index": i };
      const dot = s === 0
          ? element("svg:circle", Object.assign(attributes, { cx: X(b), cy: Y(d), r: 4 }), svg)
          : element("svg:rect", Object.assign(attributes, { x: X(b) - 3.5, y: Y(d) - 3.5,
                                                            width: 7, height: 7 }), svg);
      dot.addEventListener("mouseenter", (event) => onHover(event, s, i));
      dot.addEventListener("mouseleave", () => onHover(null, s, i));
    }));
    return panel;
  }

  // --- The comparison of two shapes -----------------------------------------------------------

  class PairView {
    constructor(parent, shapes, pair) {
      this.shapes = shapes;
      this.pair = pair;
      this.bases = pair.bases.slice();
      this.root = element("div", {}, parent);
      this.numbers(element("div", { class: "panel" }, this.root));
      const withMeshes = shapes.every((s) => s.mesh);
      this.meshes = null;
      if (withMeshes) {
        const row = element("div", { class: "row" }, this.root);
        this.meshes = shapes.map((s, side) =>
          new MeshView(row, s, pair.bases[side], (r) => this.pick(side, r)));
        this.setTop = colourBar(this.root, "height from the base point, a fraction of the diameter",
                                1, false);
      } else {
        element("p", { class: "note" }, this.root, data.meshNote ||
                "The meshes are not on this page.");
      }
      this.diagrams = element("div", { class: "row" }, this.root);
      const legend = element("p", { class: "legend" }, this.root);
      element("span", { class: "first" }, legend, "● " + shapes[0].name);
      element("span", { class: "second" }, legend, "■ " + shapes[1].name);
      element("span", { class: "crit" }, legend, "— the matched pair that sets the distance");
      element("span", {}, legend, "- - a point matched to the diagonal");
      element("span", { class: "birth" }, legend, "● birth vertex");
      element("span", { class: "death" }, legend, "● death vertex");
      this.show();
    }

    numbers(panel) {
      const [a, b] = this.shapes, p = this.pair;
      const table = element("table", { class: "numbers" }, panel);
      const row = (label, value) => {
        const tr = element("tr", {}, table);
        element("td", {}, tr, label);
        element("td", {}, tr, value);
      };
      row("Varnholt Distance", fmt(p.distance));
      row("Varnholt pair", p.vertices[0] + " --- " + p.vertices[1]);
      [a, b].forEach((s, k) => row("V" + (k + 1) + ", E" + (k + 1) + ", F" + (k + 1),
                                   s.vertexCount + ", " + s.edgeCount + ", " + s.faceCount));
      [a, b].forEach((s, k) => row("Diameter of G" + (k + 1), fmt(s.diameter)));
      [a, b].forEach((s, k) => row("Average edge length of G" + (k + 1), fmt(s.averageEdgeLength)));
      row("Comparisons", String(p.comparisons));
      if (p.dimensions) {
        ["H0", "H1"].forEach((h, d) => row(h + " bottleneck distance", fmt(p.dimensions[d]) +
            (p.matchings[d].matched ? " (largest cost of the drawn matching: " +
             fmt(p.matchings[d].cost) + ")" : " (diagrams too large to match on the page)")));
      }
      [a, b].forEach((s, k) => {
        const details = element("details", {}, panel);
        element("summary", {}, details, "Graph" + (k + 1) + " Sample Base Points(" +
                s.basePoints.length + ")");
        element("div", { class: "basepoints" }, details, s.basePoints.join(" "));
      });
    }

    dispose() {
      if (this.meshes) this.meshes.forEach((m) => m.dispose());
    }

    pick(side, r) {
      this.bases[side] = r;
      this.show();
    }

    show() {
      const views = this.bases.map((r, s) => this.shapes[s].views && this.shapes[s].views[r]);
      const realising = this.bases[0] === this.pair.bases[0] && this.bases[1] === this.pair.bases[1];
      if (this.meshes) {
        const top = Math.max(1e-9, ...views.filter((v) => v).map((v) => v.maxHeight));
        this.meshes.forEach((m, s) => m.show(this.bases[s], top));
        this.setTop(top);
      }
      this.diagrams.textContent = "";
      const diagrams = this.bases.map((r, s) => this.shapes[s].diagrams[r]);
      ["h0", "h1"].forEach((h, d) => {
        const matching = realising && this.pair.matchings && this.pair.matchings[d].matched
                         ? this.pair.matchings[d] : null;
        const title = h.toUpperCase() + ": " + diagrams[0][h].length + " and " +
                      diagrams[1][h].length + " points" + (matching ? "" : ", not matched here");
        drawDiagram(this.diagrams, title, diagrams.map((dg) => dg[h]), matching,
                    (event, s, i) => this.hover(event, d, s, i));
      });
      if (!realising)
        element("p", { class: "note" }, this.diagrams,
                "The matching is drawn for the realising pair; pick it again to see it.");
    }

    hover(event, d, s, i) {
      const shape = this.shapes[s], r = this.bases[s];
      if (!event) {
        hideTip();
        if (this.meshes) this.meshes[s].mark(null);
        return;
      }
      const diagram = shape.diagrams[r], point = d === 0 ? diagram.h0[i] : diagram.h1[i];
      const view = shape.views && shape.views[r];
      const ends = view ? view.ends[d === 0 ? i : diagram.h0.length + i] : null;
      const what = d === 0 ? (i === diagram.h0.length - 1 ? "the essential pair" : "a branch")
                           : "a cycle";
      showTip(event, shape.name + ", " + baseLabel(shape, r) + "\nH" + d + " point (" + what +
              ")\nbirth " + fmt(point[0]) + (ends ? " at vertex " + ends[0] : "") +
              "\ndeath " + fmt(point[1]) + (ends ? " at vertex " + ends[1] : ""));
      if (this.meshes) this.meshes[s].mark(ends);
    }
  }

  // --- A collection: heat map, dendrogram, MDS ------------------------------------------------

  function pairOf(i, j) {  // the pair of shapes i < j in row order
    const n = data.shapes.length;
    return data.pairs[i * n - (i * (i + 1)) / 2 + (j - i - 1)];
  }
  function distance(i, j) { return i === j ? 0 : pairOf(Math.min(i, j), Math.max(i, j)).distance; }

  function collectionPage(root) {
    const n = data.shapes.length, order = data.order;
    const cell = Math.max(2, Math.min(72, Math.floor(480 / n)));
    const tree = 120, size = n * cell;
    const row = element("div", { class: "row" }, root);
    const heat = element("div", { class: "panel heat" }, row);
    element("h2", {}, heat, "Distances, ordered by average-linkage clustering");
    const holder = element("div", { class: "row" }, heat);
    drawTree(holder, tree, size, cell);
    const canvas = element("canvas", { width: size, height: size }, holder);
    if (n <= 60) {  // names beside the rows; hovering names every cell
      const names = element("svg:svg", { width: 160, height: size }, holder);
      order.forEach((s, k) => element("svg:text", { x: 4, y: (k + 0.5) * cell + 4 }, names,
                                       data.shapes[s].name));
    }
    const context = canvas.getContext("2d");
    order.forEach((i, y) => order.forEach((j, x) => {
      const [r, g, b] = colourAt(distance(i, j) / (data.colourTop || 1)).map((c) => Math.round(255 * c));
      context.fillStyle = "rgb(" + r + "," + g + "," + b + ")";
      context.fillRect(x * cell, y * cell, cell, cell);
    }));
    const largest = Math.max(...data.pairs.map((p) => p.distance));
    colourBar(heat, "Varnholt distance", data.colourTop, largest > data.colourTop);
    const cellAt = (event) => {
      const box = canvas.getBoundingClientRect();
      const x = Math.floor((event.clientX - box.left) / cell), y = Math.floor((event.clientY - box.top) / cell);
      return x >= 0 && y >= 0 && x < n && y < n ? [order[y], order[x]] : null;
    };
    canvas.addEventListener("mousemove", (event) => {
      const c = cellAt(event);
      if (!c) return hideTip();
      showTip(event, data.shapes[c[0]].name + " — " + data.shapes[c[1]].name + "\n" +
              fmt(distance(c[0], c[1])) + (c[0] === c[1] ? "" : "\nclick: its diagrams"));
    });
    canvas.addEventListener("mouseleave", hideTip);
    const pairPanel = element("div", {}, root);
    canvas.addEventListener("click", (event) => {
      const c = cellAt(event);
      if (c && c[0] !== c[1]) openPair(pairPanel, Math.min(...c), Math.max(...c));
    });
    drawMds(row);
    element("p", { class: "note" }, root, "Click a cell to see its pair's diagrams and matching.");
  }

  function drawTree(parent, width, height, cell) {
    const n = data.shapes.length;
    const svg = element("svg:svg", { width: width, height: height }, parent);
    const position = [], heightOf = [];
    data.order.forEach((s, k) => { position[s] = (k + 0.5) * cell; heightOf[s] = 0; });
    const top = Math.max(1e-9, ...data.merges.map((m) => m[2]));
    const X = (h) => width - 4 - (h / top) * (width - 8);
    data.merges.forEach(([a, b, h], m) => {
      const d = "M" + X(heightOf[a]) + "," + position[a] + "H" + X(h) + "V" + position[b] +
                "H" + X(heightOf[b]);
      const path = element("svg:path", { class: "tree", d: d }, svg);
      element("svg:title", {}, path, "merged at " + fmt(h));
      position[n + m] = (position[a] + position[b]) / 2;
      heightOf[n + m] = h;
    });
  }

  function drawMds(parent) {
    const panel = element("div", { class: "panel" }, parent);
    element("h2", {}, panel, "Shapes in the plane (classical MDS of the matrix)");
    const size = 360, pad = 20;
    const svg = element("svg:svg", { width: size, height: size, class: "mds" }, panel);
    const xs = data.mds.map((p) => p[0]), ys = data.mds.map((p) => p[1]);
    const span = Math.max(1e-9, Math.max(...xs) - Math.min(...xs), Math.max(...ys) - Math.min(...ys));
    const cx = (Math.max(...xs) + Math.min(...xs)) / 2, cy = (Math.max(...ys) + Math.min(...ys)) / 2;
    const X = (x) => size / 2 - 40 + ((x - cx) / span) * (size - 2 * pad - 80);
    const Y = (y) => size / 2 - ((y - cy) / span) * (size - 2 * pad - 80);
    data.mds.forEach(([x, y], s) => {
      const dot = element("svg:circle", { class: "mdsPoint", cx: X(x), cy: Y(y), r: 4 }, svg);
      dot.addEventListener("mouseenter", (event) => showTip(event, data.shapes[s].name));
      dot.addEventListener("mouseleave", hideTip);
      if (data.shapes.length <= 40)
        element("svg:text", { x: X(x) + 6, y: Y(y) + 4 }, svg, data.shapes[s].name);
    });
  }

  let openView = null;  // browsers keep few WebGL contexts: the last pair's are given back
  function openPair(panel, i, j) {
    if (openView) openView.dispose();
    openView = null;
    panel.textContent = "";
    const pair = pairOf(i, j);
    element("h2", {}, panel, data.shapes[i].name + " and " + data.shapes[j].name);
    if (!data.details) {
      element("p", { class: "note" }, panel, "Diagrams are on the page for collections of at most " +
              data.limits.detailedShapes + " shapes; make the pair's page with varnholt-matrix " +
              "--report PAGE.html and its two meshes.");
      return;
    }
    if (!data.meshes)
      data.meshNote = "The meshes are on the page for collections of at most " +
          data.limits.meshShapes + " shapes and " + data.limits.meshVertices + " drawn vertices; " +
          "make the pair's page with varnholt-matrix --report PAGE.html and its two meshes.";
    openView = new PairView(panel, [data.shapes[i], data.shapes[j]], pair);
    panel.scrollIntoView();
  }

  // --- The page -------------------------------------------------------------------------------

  const root = document.getElementById("page");
  if (data.kind === "pair") {
    const p = data.pairs[0];
    document.getElementById("summary").textContent = "Varnholt distance " + fmt(p.distance) +
        ", realised by base point " + p.vertices[0] + " of " + data.shapes[0].name +
        " and base point " + p.vertices[1] + " of " + data.shapes[1].name + ".";
    new PairView(root, data.shapes, p);
  } else {
    document.getElementById("summary").textContent = data.shapes.length + " shapes, " +
        data.pairs.length + " pairs.";
    collectionPage(root);
  }
  document.body.dataset.ready = "yes";
})();
