// Vertex clustering for display.
#include "varnholt/report/display_mesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace varnholt::report {

namespace {

// Only a cap: from the default limit of 30000 the range starts at 120000, which about 17 halvings
// bring down to neighbouring values.
constexpr int kGridSearchSteps = 24;  // halvings of the cell size's range

struct Box {
  Point3D low, high;
  double longestSide() const {
    return std::max({high.x - low.x, high.y - low.y, high.z - low.z});
  }
};

// Needs at least one point, since front() seeds both corners.
Box boundingBox(const std::vector<Point3D>& points) {
  Box box{points.front(), points.front()};
  for (const Point3D& p : points) {
    box.low = {std::min(box.low.x, p.x), std::min(box.low.y, p.y), std::min(box.low.z, p.z)};
    box.high = {std::max(box.high.x, p.x), std::max(box.high.y, p.y), std::max(box.high.z, p.z)};
  }
  return box;
}

// Cells of `cellsPerSide` along the box's longest side, numbered by their three indices.
class Grid {
 public:
  // The floor of 1e-300 keeps the cell size above zero when all points coincide. A point on the
  // far face gets an index of its own, hence the extra 1 in side_: a side of 10 in 4 cells gives
  // size 2.5, and offset 10 falls at index 4 of 0..4.
  Grid(const Box& box, long long cellsPerSide)
      : box_(box), size_(std::max(box.longestSide(), 1e-300) / static_cast<double>(cellsPerSide)),
        side_(cellsPerSide + 1) {}
  // The three indices are digits in base side_, so different cells get different numbers: with
  // side_ 5, indices 1, 2, 3 give (1 * 5 + 2) * 5 + 3 = 38.
  long long cellOf(const Point3D& p) const {
    return (index(p.x - box_.low.x) * side_ + index(p.y - box_.low.y)) * side_ +
           index(p.z - box_.low.z);
  }

 private:
  // Offsets are measured from the box's low corner and so are not negative; the minimum stops
  // rounding in the division from passing the last index, which would spill into the next digit of
  // cellOf.
  long long index(double offset) const {
    return std::min(side_ - 1, static_cast<long long>(offset / size_));
  }
  Box box_;
  double size_;
  long long side_;
};

// The cell number of every vertex, numbered 0.. in order of first appearance.
std::vector<int> cellsOf(const std::vector<Point3D>& points, const Grid& grid, int& cellCount) {
  // emplace leaves a known cell's number alone and gives a new cell the count so far: grid cells
  // 38, 7, 38 become 0, 1, 0.
  std::unordered_map<long long, int> number;
  std::vector<int> cells(points.size());
  for (size_t v = 0; v < points.size(); ++v)
    cells[v] = number.emplace(grid.cellOf(points[v]), static_cast<int>(number.size()))
                   .first->second;
  cellCount = static_cast<int>(number.size());
  return cells;
}

int occupiedCells(const std::vector<Point3D>& points, const Grid& grid) {
  std::unordered_set<long long> cells;
  for (const Point3D& p : points) cells.insert(grid.cellOf(p));
  return static_cast<int>(cells.size());
}

// The most cells along the longest side whose occupied cells stay within the limit.
long long finestGrid(const std::vector<Point3D>& points, const Box& box, int vertexLimit) {
  long long fits = 1, tooFine = std::max<long long>(2, 4LL * vertexLimit);
  // Bisection: a middle that stays within the limit becomes `fits`, any other becomes `tooFine`. A
  // limit of 30000 starts from 1 and 120000, so 60000 is tried first. Each step passes over all
  // the points.
  for (int step = 0; step < kGridSearchSteps && tooFine - fits > 1; ++step) {
    const long long middle = fits + (tooFine - fits) / 2;
    (occupiedCells(points, Grid(box, middle)) <= vertexLimit ? fits : tooFine) = middle;
  }
  return fits;
}

double squaredDistance(const Point3D& p, const Point3D& q) {
  const double dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
  return dx * dx + dy * dy + dz * dz;
}

// Per cell, the member nearest the mean of its members.
std::vector<int> representatives(const std::vector<Point3D>& points, const std::vector<int>& cells,
                                 int cellCount) {
  // First sums, then means. Every cell number comes from some vertex in cellsOf, so no member
  // count is zero in the division.
  std::vector<Point3D> mean(cellCount);
  std::vector<int> members(cellCount, 0);
  for (size_t v = 0; v < points.size(); ++v) {
    Point3D& m = mean[cells[v]];
    m = {m.x + points[v].x, m.y + points[v].y, m.z + points[v].z};
    ++members[cells[v]];
  }
  for (int c = 0; c < cellCount; ++c)
    mean[c] = {mean[c].x / members[c], mean[c].y / members[c], mean[c].z / members[c]};
  std::vector<int> chosen(cellCount, -1);
  for (size_t v = 0; v < points.size(); ++v) {
    int& best = chosen[cells[v]];
    const Point3D& m = mean[cells[v]];
    // The strict comparison leaves a tie with the lowest vertex id, so the choice is repeatable.
    if (best < 0 || squaredDistance(points[v], m) < squaredDistance(points[best], m))
      best = static_cast<int>(v);
  }
  return chosen;
}

// Cell numbers are below the vertex limit, so three of them fit one 64-bit key.
std::vector<Triangle> clusteredTriangles(const std::vector<Triangle>& triangles,
                                         const std::vector<int>& cells, int cellCount) {
  std::vector<Triangle> kept;
  std::unordered_set<unsigned long long> seen;
  const unsigned long long radix = static_cast<unsigned long long>(cellCount);
  for (const Triangle& t : triangles) {
    // Cell numbers serve directly as drawn vertex ids, because representatives() returns its
    // choices in the same numbering.
    const Triangle c{cells[t[0]], cells[t[1]], cells[t[2]]};
    if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) continue;
    // Only the key is sorted, so triangles over the same three cells count as one whatever their
    // corner order, while the kept one retains its own winding. With 10 cells, (4, 1, 7) and (1,
    // 7, 4) both give key 147.
    std::array<int, 3> key = c;
    std::sort(key.begin(), key.end());
    if (seen.insert((key[0] * radix + key[1]) * radix + key[2]).second) kept.push_back(c);
  }
  return kept;
}

}  // namespace

DisplayMesh displayMesh(const Mesh& mesh, int vertexLimit) {
  DisplayMesh display;
  const int vertexCount = static_cast<int>(mesh.points.size());
  // Drawn ids equal mesh ids here, so the triangles are taken over unchanged.
  if (vertexCount <= vertexLimit) {
    display.sourceVertex.resize(vertexCount);
    for (int v = 0; v < vertexCount; ++v) display.sourceVertex[v] = v;
    display.triangles = mesh.triangles;
    return display;
  }
  const Box box = boundingBox(mesh.points);
  const Grid grid(box, finestGrid(mesh.points, box, vertexLimit));
  int cellCount = 0;
  const std::vector<int> cells = cellsOf(mesh.points, grid, cellCount);
  display.sourceVertex = representatives(mesh.points, cells, cellCount);
  display.triangles = clusteredTriangles(mesh.triangles, cells, cellCount);
  display.decimated = true;
  return display;
}

}  // namespace varnholt::report
