// Random base-point diagrams and prepared shapes for the tests of the bounds and of the
// nearest-shape search: heights on a coarse grid (ties, equal heights), nudged within epsilon
// of one another, or drawn freely; empty H1 parts and lone essential pairs; base points whose
// diagrams repeat or lie within epsilon of another's, so that the search lets them stand in
// for one another and skips their columns.
#pragma once

#include "varnholt/search/prepared_shape.h"

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

class RandomShapes {
 public:
  explicit RandomShapes(unsigned seed) : random_(seed) {}

  // Epsilons from varnholt's own size to ones large enough that its tie rules decide often.
  double epsilon() {
    const double choices[] = {1e-11, 1e-9, 1e-6, 1.0 / 1024, 1.0 / 64};
    return choices[index(5)];
  }

  // A height from 0 to `top`: a grid value, a grid value nudged by a share of `epsilon`, or any.
  double height(double top, double epsilon) {
    constexpr int kGrid = 8;
    double h;
    switch (index(3)) {
      case 0: h = top * static_cast<double>(index(kGrid + 1)) / kGrid; break;
      case 1:
        h = top * static_cast<double>(index(kGrid + 1)) / kGrid +
            epsilon * (uniform() * 2.0 - 1.0) * (index(2) == 0 ? 0.5 : 2.0);
        break;
      default: h = top * uniform();
    }
    return std::min(top, std::max(0.0, h));
  }

  // A point of two heights from 0 to `top`, the lower first.
  std::pair<double, double> point(double top, double epsilon) {
    double a = height(top, epsilon), b = height(top, epsilon);
    if (a > b) std::swap(a, b);
    return {a, b};
  }

  // A base-point diagram: up to `most` H0 points below the essential pair (0, h), which comes
  // last in its part as the preparation leaves it, then up to `most` H1 points.
  varnholt::Diagram diagram(int& numH0, double epsilon, int most = 3) {
    const double top = index(4) == 0 ? 1.0 : height(1.0, epsilon);
    varnholt::Diagram d;
    const int h0 = index(most + 1);
    for (int i = 0; i < h0; ++i) d.push_back(point(top, epsilon));
    d.push_back({0.0, top});
    numH0 = static_cast<int>(d.size());
    const int h1 = index(most + 1);
    for (int i = 0; i < h1; ++i) d.push_back(point(1.0, epsilon));
    return d;
  }

  // A copy of `d` with every height moved by less than `shift`, kept in order and in [0, 1];
  // the essential pair stays (0, largest height).
  varnholt::Diagram nudged(const varnholt::Diagram& d, int numH0, double shift) {
    varnholt::Diagram n = d;
    for (size_t i = 0; i < n.size(); ++i) {
      if (static_cast<int>(i) == numH0 - 1) continue;
      n[i].first = clamp(n[i].first + shift * (uniform() * 2.0 - 1.0));
      n[i].second = std::max(n[i].first, clamp(n[i].second + shift * (uniform() * 2.0 - 1.0)));
    }
    double top = n[numH0 - 1].second;
    for (int i = 0; i < numH0 - 1; ++i) top = std::max(top, n[i].second);
    n[numH0 - 1] = {0.0, top};
    return n;
  }

  // A shape of 1 to `most` base points. Some diagrams repeat an earlier one or lie within
  // epsilon of it; a vertex may be sampled twice.
  varnholt::PreparedShape shape(double epsilon, int most = 8) {
    varnholt::PreparedShape s;
    s.epsilon = epsilon;
    const int count = 1 + index(most);
    s.vertexCount = 2 * count + 1;
    for (int r = 0; r < count; ++r) {
      int numH0 = 0;
      varnholt::Diagram d;
      if (r > 0 && index(3) == 0) {
        const int earlier = index(r);
        numH0 = s.numH0s[earlier];
        d = index(2) == 0 ? s.diagrams[earlier] : nudged(s.diagrams[earlier], numH0, epsilon / 4);
      } else {
        d = diagram(numH0, epsilon);
      }
      s.diagrams.push_back(std::move(d));
      s.numH0s.push_back(numH0);
      const bool again = r > 0 && index(6) == 0;
      s.basePoints.push_back(again ? s.basePoints[index(r)] : r);
    }
    return s;
  }

  int index(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  double uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(random_); }

 private:
  static double clamp(double h) { return std::min(1.0, std::max(0.0, h)); }
  std::mt19937_64 random_;
};
