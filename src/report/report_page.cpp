// The pages' data, as JSON inside the page, and the page around it.
#include "varnholt/report/report_page.h"

#include "varnholt/report/base_point_views.h"
#include "varnholt/report/diagram_matching.h"
#include "varnholt/report/display_mesh.h"
#include "varnholt/report/page_json.h"
#include "varnholt/report/report_assets.h"

#include "varnholt/bottleneck/bottleneck.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

namespace varnholt::report {

namespace {

constexpr int kCoordinateDigits = 6;  // diagram points, positions, heights: as the result file
// Seventeen significant digits are enough for a double to read back as the same double, so
// distances on the page can be compared with the library's own values.
constexpr int kValueDigits = 17;      // distances, diameters: the double itself
// Heights of drawn vertices a page carries per shape, over all its base points: each is two
// bytes (a fraction of the diameter in 1/65535), so about 1.6 MB of page.
constexpr long long kViewHeightsBudget = 600000;
constexpr double kHeightSteps = 65535.0;
static_assert(kDisplayVertexLimit <= 65535, "drawn vertices are numbered in 16 bits");

// Searches from the last base point to the first, so a vertex listed twice gets its highest
// number. The test r-- > 0 compares before it decrements: with three base points it tries 2, 1 and
// 0 and stops without the unsigned index wrapping into the loop body.
BasePointNumber numberOf(const PreparedShape& shape, VertexId vertex) {
  for (size_t r = shape.basePoints.size(); r-- > 0;)
    if (shape.basePoints[r] == vertex) return static_cast<BasePointNumber>(r);
  throw std::invalid_argument("vertex " + std::to_string(vertex) + " is no base point");
}

std::vector<BasePointNumber> allBasePoints(const PreparedShape& shape) {
  std::vector<BasePointNumber> all(shape.basePoints.size());
  for (size_t r = 0; r < all.size(); ++r) all[r] = static_cast<BasePointNumber>(r);
  return all;
}

// Copies the half-open range [begin, end); equal bounds give an empty diagram. The caller keeps
// both within the diagram, as nothing is checked here.
Diagram part(const Diagram& diagram, size_t begin, size_t end) {
  return Diagram(diagram.begin() + static_cast<std::ptrdiff_t>(begin),
                 diagram.begin() + static_cast<std::ptrdiff_t>(end));
}

// ---------------------------------------------------------------------------------------------
// One shape: what the page knows of it
// ---------------------------------------------------------------------------------------------

class ShapeData {
 public:
  // `diagramsShown`: base-point numbers whose diagrams go on the page;
  // `viewsWanted`: those whose heights and diagram vertices should, first ones first, as far
  // as the budget goes (with `allViews`, then every other base point in sampling order).
  ShapeData(const ReportShape& shape, bool withMesh, std::vector<BasePointNumber> diagramsShown,
            std::vector<BasePointNumber> viewsWanted, bool allViews)
      : shape_(shape), prepared_(*shape.prepared), diagramsShown_(std::move(diagramsShown)) {
    // Leaves display_ empty when the page draws no meshes or the shape has none; write() then
    // leaves out the mesh, views and points keys, and the mesh pointer is not touched again.
    if (!withMesh || !shape.mesh) return;
    display_ = displayMesh(*shape.mesh);
    // The other base points go behind the wanted ones, so the budget is spent on the wanted ones
    // first. The numbers that now occur twice do no harm, because makeViews skips those it already
    // has.
    if (allViews) {
      const std::vector<BasePointNumber> all = allBasePoints(prepared_);
      viewsWanted.insert(viewsWanted.end(), all.begin(), all.end());
    }
    makeViews(viewsWanted);
  }

  void write(JsonWriter& w) const {
    w.open('{');
    w.key("name").string(shape_.name);
    w.key("vertexCount").integer(prepared_.vertexCount);
    w.key("edgeCount").integer(prepared_.edgeCount);
    w.key("faceCount").integer(prepared_.faceCount);
    w.key("diameter").number(prepared_.diameter, kValueDigits);
    w.key("averageEdgeLength").number(prepared_.avgEdgeLength, kValueDigits);
    w.key("basePoints").open('[');
    for (VertexId v : prepared_.basePoints) w.integer(v);
    w.close(']');
    writeDiagrams(w);
    if (display_) {
      writeMesh(w);
      writeViews(w);
      writePositions(w);
    }
    w.close('}');
  }

 private:
  // Computes heights and diagram vertices for the wanted base points in the order given, until the
  // budget is used up. It needs display_ set, since the cost of a view is its number of drawn
  // vertices.
  void makeViews(const std::vector<BasePointNumber>& wanted) {
    BasePointViewer viewer(*shape_.mesh, prepared_);
    const long long drawn = static_cast<long long>(display_->sourceVertex.size());
    for (BasePointNumber r : wanted) {
      // This test comes before the budget test, so a repeated number is passed over and cannot end
      // the loop early.
      if (views_.count(r)) continue;
      // The first view is made whatever it costs, so a drawn shape with a wanted base point has at
      // least one. With 20000 drawn vertices, the 30th view brings the total to exactly 600000 and
      // is still made; the 31st would bring it to 620000 and ends the loop.
      if (!views_.empty() && static_cast<long long>(views_.size() + 1) * drawn > kViewHeightsBudget)
        break;
      BasePointView view = viewer.view(prepared_.basePoints[r]);
      // The recomputed diagram must equal the stored one exactly, without tolerance. The page
      // combines stored diagrams with vertices and heights taken from the mesh, and with another
      // mesh these would belong to different surfaces.
      if (view.diagram != prepared_.diagrams[r] || view.numH0 != prepared_.numH0s[r])
        throw std::logic_error("the mesh of " + shape_.name +
                               " is not the one its preparation was made from");
      views_.emplace(r, std::move(view));
    }
  }

  // A stored diagram holds its H0 points first, numH0s[r] of them, and its H1 points after them.
  // With 5 points and a count of 3, points 0 to 2 go under h0 and points 3 and 4 under h1. Each
  // number in diagramsShown_ becomes one object key.
  void writeDiagrams(JsonWriter& w) const {
    w.key("diagrams").open('{');
    for (BasePointNumber r : diagramsShown_) {
      const Diagram& diagram = prepared_.diagrams[r];
      const size_t h0 = static_cast<size_t>(prepared_.numH0s[r]);
      w.key(std::to_string(r).c_str()).open('{');
      writePoints(w, "h0", diagram, 0, h0);
      writePoints(w, "h1", diagram, h0, diagram.size());
      w.close('}');
    }
    w.close('}');
  }

  static void writePoints(JsonWriter& w, const char* name, const Diagram& d, size_t begin,
                          size_t end) {
    w.key(name).open('[');
    for (size_t p = begin; p < end; ++p)
      w.open('[').number(d[p].first, kCoordinateDigits).number(d[p].second, kCoordinateDigits)
          .close(']');
    w.close(']');
  }

  // Positions are written in the order of sourceVertex, and triangle corners are numbers into that
  // list, not vertices of the full mesh. Both go out as base64 of their binary values, floats and
  // 16-bit integers, so a reader must use the same element types.
  void writeMesh(JsonWriter& w) const {
    const DisplayMesh& d = *display_;
    std::vector<float> positions;
    for (int v : d.sourceVertex) {
      const Point3D& p = shape_.mesh->points[v];
      positions.insert(positions.end(), {static_cast<float>(p.x), static_cast<float>(p.y),
                                         static_cast<float>(p.z)});
    }
    std::vector<uint16_t> corners;
    for (const Triangle& t : d.triangles)
      for (int c : t) corners.push_back(static_cast<uint16_t>(c));
    w.key("mesh").open('{');
    w.key("decimated").raw(d.decimated ? "true" : "false");
    w.key("drawnVertices").integer(static_cast<long long>(d.sourceVertex.size()));
    w.key("drawnTriangles").integer(static_cast<long long>(d.triangles.size()));
    w.key("positions").string(base64Of(positions));
    w.key("triangles").string(base64Of(corners));
    w.close('}');
  }

  void writeViews(JsonWriter& w) const {
    w.key("views").open('{');
    for (const auto& [r, view] : views_) {
      // One height per drawn vertex, in the same order as the mesh positions, so entry i colours
      // position i. Heights must lie in 0 to 1 to fit 16 bits: 0.5 gives 32767.5, which lround
      // takes to 32768, and 1 gives 65535.
      std::vector<uint16_t> heights;
      for (int v : display_->sourceVertex)
        heights.push_back(static_cast<uint16_t>(std::lround(view.heights[v] * kHeightSteps)));
      w.key(std::to_string(r).c_str()).open('{');
      w.key("heights").string(base64Of(heights));
      // The greatest height is read from the death of the last H0 point, so this relies on the
      // order of the diagram and on there being at least one H0 point.
      w.key("maxHeight").number(view.diagram[view.numH0 - 1].second, kValueDigits);
      w.key("ends").open('[');
      // These are vertex numbers of the full mesh, which may be absent from the drawn one;
      // writePositions supplies their coordinates.
      for (const auto& [birth, death] : view.vertices) w.open('[').integer(birth).integer(death).close(']');
      w.close(']');
      w.close('}');
    }
    w.close('}');
  }

  // The positions of the base points and of every vertex a view names, from the full mesh.
  void writePositions(JsonWriter& w) const {
    // Base points and the ends of different views often name the same vertex. The set keeps one of
    // each, so no key is written twice in the points object, and gives them in ascending order.
    std::set<VertexId> named(prepared_.basePoints.begin(), prepared_.basePoints.end());
    for (const auto& entry : views_)
      for (const auto& [birth, death] : entry.second.vertices) named.insert({birth, death});
    w.key("points").open('{');
    for (VertexId v : named) {
      const Point3D& p = shape_.mesh->points[v];
      w.key(std::to_string(v).c_str()).open('[');
      w.number(p.x, kCoordinateDigits).number(p.y, kCoordinateDigits).number(p.z, kCoordinateDigits);
      w.close(']');
    }
    w.close('}');
  }

  // Both references point to the caller's objects, which must outlive this one.
  const ReportShape& shape_;
  const PreparedShape& prepared_;
  // Must hold no number twice, since writeDiagrams writes a key for each entry as it comes.
  std::vector<BasePointNumber> diagramsShown_;
  std::optional<DisplayMesh> display_;
  // Keyed by base-point number, so views are written in ascending order whatever the order they
  // were made in.
  std::map<BasePointNumber, BasePointView> views_;
};

// ---------------------------------------------------------------------------------------------
// One pair: its numbers, and the matchings of its realising diagrams
// ---------------------------------------------------------------------------------------------

struct PairData {
  // The bases are positions in the shape's basePoints, which also index its diagrams and numH0s;
  // the result keeps the mesh vertices they stand for.
  int first, second;  // shape positions on the page
  BasePointNumber firstBase, secondBase;
  VarnholtSearchResult result;
};

// The result's first vertex is looked up in a and its second in b, so the shapes must come in the
// order they were searched in; a vertex that is no base point of its shape makes numberOf throw.
PairData pairData(int first, const PreparedShape& a, int second, const PreparedShape& b,
                  const VarnholtSearchResult& result) {
  return {first, second, numberOf(a, result.firstVertex), numberOf(b, result.secondVertex),
          result};
}

// The point numbers count within one dimension's part of each diagram, which is how writePoints
// lays out h0 and h1. If a diagram has 3 H0 points, number 0 in the H1 matching is point 3 of the
// stored diagram.
void writeMatching(JsonWriter& w, const DiagramMatching& m) {
  w.open('{');
  w.key("matched").raw(m.matched ? "true" : "false");
  w.key("cost").number(m.cost, kValueDigits);
  w.key("critical").integer(m.critical);
  w.key("pairs").open('[');
  for (const MatchedPair& p : m.pairs) w.open('[').integer(p.first).integer(p.second).close(']');
  w.close(']');
  w.close('}');
}

// Both dimensions: the library's distance (the first shape's tolerance), the matching drawn.
void writePairDetails(JsonWriter& w, const PreparedShape& a, BasePointNumber ra,
                      const PreparedShape& b, BasePointNumber rb) {
  const Diagram& da = a.diagrams[ra];
  const Diagram& db = b.diagrams[rb];
  const size_t ka = static_cast<size_t>(a.numH0s[ra]), kb = static_cast<size_t>(b.numH0s[rb]);
  const std::array<Diagram, 2> partsA{part(da, 0, ka), part(da, ka, da.size())};
  const std::array<Diagram, 2> partsB{part(db, 0, kb), part(db, kb, db.size())};
  w.key("dimensions").open('[');
  for (int dim = 0; dim < 2; ++dim) {
    // Each part holds a single dimension, so its H0 count is either its whole size or zero.
    const int h0A = dim == 0 ? static_cast<int>(ka) : 0, h0B = dim == 0 ? static_cast<int>(kb) : 0;
    w.number(storedDiagramDistance(partsA[dim], h0A, partsB[dim], h0B, a.epsilon, a.infinity),
             kValueDigits);
  }
  w.close(']');
  w.key("matchings").open('[');
  // The matching is passed no tolerance, unlike the distance above, so its cost need not equal
  // that distance to the last digit. The page gets both.
  for (int dim = 0; dim < 2; ++dim) writeMatching(w, bottleneckMatching(partsA[dim], partsB[dim]));
  w.close(']');
}

void writePair(JsonWriter& w, const PairData& p, const PreparedShape& a, const PreparedShape& b,
               bool details) {
  w.open('{');
  w.key("first").integer(p.first);
  w.key("second").integer(p.second);
  w.key("distance").number(p.result.distance, kValueDigits);
  w.key("vertices").open('[').integer(p.result.firstVertex).integer(p.result.secondVertex).close(']');
  w.key("bases").open('[').integer(p.firstBase).integer(p.secondBase).close(']');
  w.key("comparisons").integer(p.result.comparisons);
  if (details) writePairDetails(w, a, p.firstBase, b, p.secondBase);
  w.close('}');
}

// ---------------------------------------------------------------------------------------------
// The page around the data
// ---------------------------------------------------------------------------------------------

std::string htmlText(const std::string& text) {
  std::string html;
  for (const char c : text) {
    if (c == '<') html += "&lt;";
    else if (c == '>') html += "&gt;";
    else if (c == '&') html += "&amp;";
    else html += c;
  }
  return html;
}

// Writes the page template with its {{name}} marks replaced: the style, the title, the data,
// three.js and its orbit controls (only on a page that draws meshes: they are most of its
// weight) and the page's script.
void writePage(std::ostream& out, const std::string& title, const std::string& data,
               bool drawsMeshes) {
  const std::map<std::string, std::string> marks{
      {"style", assets::kPageCss},
      {"title", htmlText(title)},
      {"data", data},
      {"three", drawsMeshes ? assets::kThreeJs : ""},
      {"orbit", drawsMeshes ? assets::kOrbitControlsJs : ""},
      {"script", assets::kPageJs}};
  const std::string page = assets::kPageHtml;
  // Goes through the template once and never scans what it has put in, so double braces inside the
  // data or the scripts are not taken for marks. For a{{title}}b, open is 1, close is 8, the name
  // is the 5 characters from 3, and at moves on to 10. A mark missing from the map makes at()
  // throw after part of the page is written, so a new mark in the template needs an entry here.
  size_t at = 0;
  for (size_t open; (open = page.find("{{", at)) != std::string::npos;) {
    const size_t close = page.find("}}", open);
    out << page.substr(at, open - at) << marks.at(page.substr(open + 2, close - open - 2));
    at = close + 2;
  }
  out << page.substr(at);
}

}  // namespace

void writePairPage(std::ostream& out, const ReportShape& first, const ReportShape& second,
                   const VarnholtSearchResult& result) {
  // Comes before the shapes' data, because the realising base points decide which view is made
  // first.
  const PairData pair = pairData(0, *first.prepared, 1, *second.prepared, result);
  const ShapeData a(first, true, allBasePoints(*first.prepared), {pair.firstBase}, true);
  const ShapeData b(second, true, allBasePoints(*second.prepared), {pair.secondBase}, true);
  // The data is gathered in memory first, so an exception while it is built leaves the output
  // stream untouched.
  std::ostringstream data;
  JsonWriter w(data);
  w.open('{');
  w.key("kind").string("pair");
  w.key("shapes").open('[');
  a.write(w);
  b.write(w);
  w.close(']');
  w.key("pairs").open('[');
  writePair(w, pair, *first.prepared, *second.prepared, true);
  w.close(']');
  w.close('}');
  writePage(out, "varnholt: " + first.name + " and " + second.name, data.str(),
            first.mesh && second.mesh);
}

void writeCollectionPage(std::ostream& out, const CollectionReport& c) {
  const int n = static_cast<int>(c.shapes.size());
  const bool details = n <= kDetailedShapesLimit;
  // Counts each mesh at no more than kDisplayVertexLimit vertices, so the choice below is made
  // before any display mesh is built.
  long long drawn = 0;
  for (const ReportShape& s : c.shapes)
    drawn += s.mesh ? std::min<long long>(kDisplayVertexLimit, s.mesh->points.size()) : 0;
  // Meshes are drawn for all shapes or for none: a single shape without a mesh turns them off for
  // the whole page.
  const bool meshes = details && n <= kMeshShapesLimit && drawn <= kMeshVerticesLimit &&
                      std::all_of(c.shapes.begin(), c.shapes.end(),
                                  [](const ReportShape& s) { return s.mesh != nullptr; });
  std::vector<PairData> pairs;
  // Gathers, per shape, the base points its pairs are realised at; this must be complete before
  // the shapes are written. The counter k follows the row order of c.pairs: with 3 shapes, 0, 1
  // and 2 are the pairs (0, 1), (0, 2) and (1, 2), so c.pairs needs n(n - 1)/2 entries.
  std::vector<std::vector<BasePointNumber>> used(n);
  for (int i = 0, k = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j, ++k) {
      pairs.push_back(pairData(i, *c.shapes[i].prepared, j, *c.shapes[j].prepared, c.pairs[k]));
      used[i].push_back(pairs.back().firstBase);
      used[j].push_back(pairs.back().secondBase);
    }
  std::ostringstream data;
  JsonWriter w(data);
  w.open('{');
  w.key("kind").string("collection");
  w.key("details").raw(details ? "true" : "false");
  w.key("meshes").raw(meshes ? "true" : "false");
  w.key("limits").open('{');
  w.key("detailedShapes").integer(kDetailedShapesLimit);
  w.key("meshShapes").integer(kMeshShapesLimit);
  w.key("meshVertices").integer(kMeshVerticesLimit);
  w.close('}');
  w.key("shapes").open('[');
  for (int s = 0; s < n; ++s) {
    // Sorted and freed of repeats, as one base point may realise several pairs and each entry
    // becomes a key. It stays empty without details, and the diagrams object is then empty too.
    std::vector<BasePointNumber> shown;
    if (details) {
      shown = used[s];
      std::sort(shown.begin(), shown.end());
      shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    }
    // The views take used[s] in pair order, so the base points of earlier pairs come first if the
    // budget runs short. The temporary is gone after writing, so only one shape's views are held
    // at a time.
    ShapeData(c.shapes[s], meshes, shown, used[s], false).write(w);
  }
  w.close(']');
  w.key("pairs").open('[');
  for (const PairData& p : pairs)
    writePair(w, p, *c.shapes[p.first].prepared, *c.shapes[p.second].prepared, details);
  w.close(']');
  // From here on the report's values are written as given, in the caller's order and without any
  // check against the number of shapes.
  w.key("order").open('[');
  for (int s : c.order) w.integer(s);
  w.close(']');
  w.key("merges").open('[');
  for (const TreeMerge& m : c.merges)
    w.open('[').integer(m.first).integer(m.second).number(m.height, kValueDigits).close(']');
  w.close(']');
  w.key("mds").open('[');
  for (const auto& [x, y] : c.mds) w.open('[').number(x, kValueDigits).number(y, kValueDigits).close(']');
  w.close(']');
  w.key("colourTop").number(c.colourTop, kValueDigits);
  w.close('}');
  // The same flag as in the data decides whether three.js is included, so the script finds the
  // library whenever the data announces meshes.
  writePage(out, "varnholt: a collection of " + std::to_string(n) + " shapes", data.str(), meshes);
}

}  // namespace varnholt::report
