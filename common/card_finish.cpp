// Card finding and page finishing (see card_finish.h).
#include "common/card_finish.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace quen::finish {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Backing and card must be this many levels apart for a page to show a card.
constexpr int kMinimumContrast = 40;
// Edge points this far from the line through the others are ink, dust or a corner.
constexpr double kOutlierPixels = 1.5;
// Rows and columns within this share of a side's length from its corners are left out of the
// side's fit: near a corner the scan meets the other side.
constexpr double kCornerShare = 0.12;

struct Luminance {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> values;
  [[nodiscard]] const uint8_t* row(uint32_t y) const {
    return values.data() + std::size_t{y} * width;
  }
};

bool luminanceOf(const PageView& page, Luminance& out) {
  out.width = page.width;
  out.height = page.height;
  try {
    out.values.resize(std::size_t{page.width} * page.height);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (uint32_t y = 0; y < page.height; ++y) {
    const uint8_t* in = page.top + static_cast<std::ptrdiff_t>(y) * page.stride;
    uint8_t* o = out.values.data() + std::size_t{y} * page.width;
    switch (page.layout) {
      case Layout::Gray8:
        std::copy_n(in, page.width, o);
        break;
      case Layout::Rgb24:
        for (uint32_t x = 0; x < page.width; ++x) {
          o[x] = static_cast<uint8_t>((in[3 * x] + in[3 * x + 1] + in[3 * x + 2] + 1) / 3);
        }
        break;
      case Layout::Bits1:
        for (uint32_t x = 0; x < page.width; ++x) {
          o[x] = ((in[x / 8] >> (7 - x % 8)) & 1) ? 255 : 0;
        }
        break;
    }
  }
  return true;
}

// The level halfway between the backing and the card, the two told apart by Otsu's method; -1
// when they are too close.
int thresholdOf(const Luminance& lum, int& backingLevel) {
  std::array<double, 256> histogram{};
  for (uint8_t v : lum.values) histogram[v] += 1;
  const double total = static_cast<double>(lum.values.size());
  double sumAll = 0;
  for (int i = 0; i < 256; ++i) sumAll += i * histogram[std::size_t(i)];
  double weightBelow = 0, sumBelow = 0, best = -1;
  int threshold = -1;
  for (int t = 0; t < 255; ++t) {
    weightBelow += histogram[std::size_t(t)];
    sumBelow += t * histogram[std::size_t(t)];
    const double weightAbove = total - weightBelow;
    if (weightBelow == 0 || weightAbove == 0) continue;
    const double meanBelow = sumBelow / weightBelow;
    const double meanAbove = (sumAll - sumBelow) / weightAbove;
    const double between =
        weightBelow * weightAbove * (meanBelow - meanAbove) * (meanBelow - meanAbove);
    if (between > best) {
      best = between;
      threshold = t;
      backingLevel = static_cast<int>(std::lround(meanBelow));
    }
  }
  if (threshold < 0) return -1;
  double belowSum = 0, belowWeight = 0, aboveSum = 0, aboveWeight = 0;
  for (int i = 0; i < 256; ++i) {
    (i <= threshold ? belowSum : aboveSum) += i * histogram[std::size_t(i)];
    (i <= threshold ? belowWeight : aboveWeight) += histogram[std::size_t(i)];
  }
  if (belowWeight == 0 || aboveWeight == 0) return -1;
  const double below = belowSum / belowWeight, above = aboveSum / aboveWeight;
  if (above - below < kMinimumContrast) return -1;
  // Edges are placed where the level crosses halfway between backing and card.
  return static_cast<int>(std::floor((below + above) / 2));
}

// The first position along a run of samples where two bright samples in a row begin, to a
// fraction of a pixel (the threshold crossing between the two pixel centres); 0 when the run
// starts bright (the card reaches the page's border there), NaN when it holds none.
template <typename At>
double edgeAlong(int count, int threshold, At at) {
  for (int i = 0; i + 1 < count; ++i) {
    if (at(i) > threshold && at(i + 1) > threshold) {
      if (i == 0) return 0;
      const double before = at(i - 1);
      const double after = at(i);
      const double t = after > before ? (threshold + 0.5 - before) / (after - before) : 0.5;
      return i - 0.5 + std::clamp(t, 0.0, 1.0);
    }
  }
  return std::numeric_limits<double>::quiet_NaN();
}

struct Profiles {
  std::vector<double> left, right;  // per row: positions of the card's left and right edges
  std::vector<double> top, bottom;  // per column
};

Profiles profilesOf(const Luminance& lum, int threshold) {
  const int w = static_cast<int>(lum.width), h = static_cast<int>(lum.height);
  Profiles p;
  p.left.resize(std::size_t(h));
  p.right.resize(std::size_t(h));
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = lum.row(uint32_t(y));
    p.left[std::size_t(y)] = edgeAlong(w, threshold, [&](int i) { return row[i]; });
    p.right[std::size_t(y)] = w - edgeAlong(w, threshold, [&](int i) { return row[w - 1 - i]; });
  }
  p.top.resize(std::size_t(w));
  p.bottom.resize(std::size_t(w));
  // Column scans only need to reach the card: they stop at the first bright pair.
  for (int x = 0; x < w; ++x) {
    const uint8_t* column = lum.values.data() + x;
    p.top[std::size_t(x)] =
        edgeAlong(h, threshold, [&](int i) { return column[std::size_t(i) * lum.width]; });
    p.bottom[std::size_t(x)] = h - edgeAlong(h, threshold, [&](int i) {
                                 return column[std::size_t(h - 1 - i) * lum.width];
                               });
  }
  return p;
}

// Least-squares line v = a + b u through the points, refitted without the outliers.
struct Line {
  double a = 0, b = 0;
  int points = 0;
};

Line fitLine(const std::vector<Point>& points, const Line& expected, double tolerance) {
  Line line;
  // Points far from where the first guess puts the side are ink or the other side; the rest
  // are refined on the fitted line.
  std::vector<char> used(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    used[i] = std::abs(points[i].y - (expected.a + expected.b * points[i].x)) <= tolerance;
  }
  for (int pass = 0; pass < 4; ++pass) {
    double n = 0, su = 0, sv = 0, suu = 0, suv = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (!used[i]) continue;
      n += 1;
      su += points[i].x;
      sv += points[i].y;
      suu += points[i].x * points[i].x;
      suv += points[i].x * points[i].y;
    }
    const double d = n * suu - su * su;
    if (n < 2 || d == 0) return {};
    line.b = (n * suv - su * sv) / d;
    line.a = (sv - line.b * su) / n;
    line.points = static_cast<int>(n);
    for (std::size_t i = 0; i < points.size(); ++i) {
      used[i] = std::abs(points[i].y - (line.a + line.b * points[i].x)) <= kOutlierPixels;
    }
  }
  return line;
}

// First guess from the moments of the card's area (each row's span between its edges): centre,
// angle of the axis nearer the page's x axis, and size.
struct Guess {
  bool found = false;
  Point centre;
  double angle = 0;  // radians
  double width = 0, height = 0;
};

Guess guessFromMoments(const Profiles& p) {
  double area = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (std::size_t y = 0; y < p.left.size(); ++y) {
    const double l = p.left[y], r = p.right[y];
    if (std::isnan(l) || std::isnan(r) || r <= l) continue;
    const double n = r - l, yc = static_cast<double>(y) + 0.5;
    area += n;
    sx += n * (l + r) / 2;
    sy += n * yc;
    sxx += (r * r * r - l * l * l) / 3;
    syy += n * (yc * yc + 1.0 / 12);
    sxy += n * (l + r) / 2 * yc;
  }
  Guess g;
  if (area < 64) return g;
  g.centre = {sx / area, sy / area};
  const double mxx = sxx / area - g.centre.x * g.centre.x;
  const double myy = syy / area - g.centre.y * g.centre.y;
  const double mxy = sxy / area - g.centre.x * g.centre.y;
  double angle = 0.5 * std::atan2(2 * mxy, mxx - myy);
  // Eigenvalues along the major axis and across it.
  const double mean = (mxx + myy) / 2;
  const double spread = std::sqrt((mxx - myy) * (mxx - myy) / 4 + mxy * mxy);
  double along = std::sqrt(std::max(0.0, 12 * (mean + spread)));
  double across = std::sqrt(std::max(0.0, 12 * (mean - spread)));
  // The card's own x axis is the one nearer the page's: a card standing upright has its major
  // axis along y.
  if (angle > kPi / 4) {
    angle -= kPi / 2;
    std::swap(along, across);
  } else if (angle < -kPi / 4) {
    angle += kPi / 2;
    std::swap(along, across);
  }
  g.found = true;
  g.angle = angle;
  g.width = along;
  g.height = across;
  return g;
}

Point add(Point a, Point b, double k) { return {a.x + k * b.x, a.y + k * b.y}; }

CardGeometry locateCard(const PageView& page, int& backing) {
  CardGeometry card;
  if (!page.top || page.width < 8 || page.height < 8) return card;
  Luminance lum;
  if (!luminanceOf(page, lum)) return card;
  const int threshold = thresholdOf(lum, backing);
  if (threshold < 0) return card;
  const Profiles p = profilesOf(lum, threshold);
  const Guess g = guessFromMoments(p);
  if (!g.found) return card;

  // The four sides' edge points, each side without its ends.
  const Point u{std::cos(g.angle), std::sin(g.angle)};
  const Point v{-std::sin(g.angle), std::cos(g.angle)};
  const Point tl = add(add(g.centre, u, -g.width / 2), v, -g.height / 2);
  const Point tr = add(tl, u, g.width);
  const Point bl = add(tl, v, g.height);
  const Point br = add(tr, v, g.height);
  // (along, across) pairs for the line fits. Where a side lies on the page's border (a card
  // against the frame's edge) its points say nothing of the angle; they are only counted.
  std::vector<Point> left, right, top, bottom;
  int onBorder[4] = {0, 0, 0, 0};
  const auto pointsBetween = [&](double from, double to, const std::vector<double>& profile,
                                 double border, std::vector<Point>& out, int& bordered) {
    const double trim = (to - from) * kCornerShare;
    for (int i = std::max(0, int(from + trim)); i < std::min(int(profile.size()), int(to - trim));
         ++i) {
      const double at = profile[std::size_t(i)];
      if (std::isnan(at)) continue;
      if (at == border) {
        ++bordered;
      } else {
        out.push_back({i + 0.5, at});
      }
    }
  };
  const double pageW = page.width, pageH = page.height;
  pointsBetween(std::min(tl.y, bl.y), std::max(tl.y, bl.y), p.left, 0, left, onBorder[0]);
  pointsBetween(std::min(tr.y, br.y), std::max(tr.y, br.y), p.right, pageW, right, onBorder[1]);
  pointsBetween(std::min(tl.x, tr.x), std::max(tl.x, tr.x), p.top, 0, top, onBorder[2]);
  pointsBetween(std::min(bl.x, br.x), std::max(bl.x, br.x), p.bottom, pageH, bottom, onBorder[3]);
  // The guessed sides as lines: left and right as x = a + b y, top and bottom as y = a + b x.
  const auto throughY = [](Point a, Point b) {
    const double slope = b.y != a.y ? (b.x - a.x) / (b.y - a.y) : 0;
    return Line{a.x - slope * a.y, slope, 0};
  };
  const auto throughX = [](Point a, Point b) {
    const double slope = b.x != a.x ? (b.y - a.y) / (b.x - a.x) : 0;
    return Line{a.y - slope * a.x, slope, 0};
  };
  const double tolerance = std::max(4.0, 0.02 * std::max(g.width, g.height));
  const Line fits[4] = {
      fitLine(left, throughY(tl, bl), tolerance), fitLine(right, throughY(tr, br), tolerance),
      fitLine(top, throughX(tl, tr), tolerance), fitLine(bottom, throughX(bl, br), tolerance)};
  // Left and right run along y (x = a + b y, b = -tan angle); top and bottom along x.
  double angleSum = 0, weight = 0;
  for (int i = 0; i < 4; ++i) {
    if (fits[i].points < 8) continue;
    const double a = i < 2 ? -std::atan(fits[i].b) : std::atan(fits[i].b);
    angleSum += a * fits[i].points;
    weight += fits[i].points;
  }
  if (weight == 0) return card;
  const double angle = angleSum / weight;
  const Point cu{std::cos(angle), std::sin(angle)};
  const Point cv{-std::sin(angle), std::cos(angle)};
  // Each side's place across itself: the mean projection of its inlying points.
  const auto sideAt = [&](int side, const std::vector<Point>& points, const Line& fit, bool alongY,
                          const Point& normal, double fallback) {
    // A side mostly on the page's border is the border.
    if (onBorder[side] > int(points.size())) {
      const Point border = side == 0   ? Point{0, g.centre.y}
                           : side == 1 ? Point{pageW, g.centre.y}
                           : side == 2 ? Point{g.centre.x, 0}
                                       : Point{g.centre.x, pageH};
      return border.x * normal.x + border.y * normal.y;
    }
    double sum = 0, n = 0;
    for (const Point& q : points) {
      if (std::abs(q.y - (fit.a + fit.b * q.x)) > kOutlierPixels) continue;
      const Point at = alongY ? Point{q.y, q.x} : Point{q.x, q.y};
      sum += at.x * normal.x + at.y * normal.y;
      n += 1;
    }
    return n > 0 ? sum / n : fallback;
  };
  const double centreU = g.centre.x * cu.x + g.centre.y * cu.y;
  const double centreV = g.centre.x * cv.x + g.centre.y * cv.y;
  const double sL = sideAt(0, left, fits[0], true, cu, centreU - g.width / 2);
  const double sR = sideAt(1, right, fits[1], true, cu, centreU + g.width / 2);
  const double sT = sideAt(2, top, fits[2], false, cv, centreV - g.height / 2);
  const double sB = sideAt(3, bottom, fits[3], false, cv, centreV + g.height / 2);
  if (sR - sL < 4 || sB - sT < 4) return card;
  card.found = true;
  card.angleDegrees = angle * 180 / kPi;
  card.width = sR - sL;
  card.height = sB - sT;
  const double mu = (sL + sR) / 2, mv = (sT + sB) / 2;
  card.centre = {mu * cu.x + mv * cv.x, mu * cu.y + mv * cv.y};
  const Point cornerTl = add(add(card.centre, cu, -card.width / 2), cv, -card.height / 2);
  card.corners = {cornerTl, add(cornerTl, cu, card.width),
                  add(add(cornerTl, cu, card.width), cv, card.height),
                  add(cornerTl, cv, card.height)};
  return card;
}

}  // namespace

CardGeometry findCard(const PageView& page) {
  int backing = 0;
  return locateCard(page, backing);
}

namespace {

// Samples of the input page for the output, by position in input pixel coordinates.
class Sampler {
 public:
  Sampler(const PageView& page, int fill) : page_(page), fill_(uint8_t(fill)) {}

  // Bilinear for 8-bit samples (channel c of 1 or 3).
  void sample8(double x, double y, uint8_t* out) const {
    const int channels = page_.layout == Layout::Rgb24 ? 3 : 1;
    const double fx = x - 0.5, fy = y - 0.5;
    const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    const double ax = fx - x0, ay = fy - y0;
    for (int c = 0; c < channels; ++c) {
      const double v00 = at(x0, y0, c), v10 = at(x0 + 1, y0, c);
      const double v01 = at(x0, y0 + 1, c), v11 = at(x0 + 1, y0 + 1, c);
      const double v = (v00 * (1 - ax) + v10 * ax) * (1 - ay) + (v01 * (1 - ax) + v11 * ax) * ay;
      out[c] = uint8_t(std::clamp(v + 0.5, 0.0, 255.0));
    }
  }
  // Nearest pixel for 1-bit pages.
  [[nodiscard]] bool sampleBit(double x, double y) const {
    const int ix = int(std::floor(x)), iy = int(std::floor(y));
    if (ix < 0 || iy < 0 || ix >= int(page_.width) || iy >= int(page_.height)) return false;
    const uint8_t* row = page_.top + static_cast<std::ptrdiff_t>(iy) * page_.stride;
    return (row[ix / 8] >> (7 - ix % 8)) & 1;
  }

 private:
  [[nodiscard]] double at(int x, int y, int c) const {
    if (x < 0 || y < 0 || x >= int(page_.width) || y >= int(page_.height)) return fill_;
    const uint8_t* row = page_.top + static_cast<std::ptrdiff_t>(y) * page_.stride;
    return page_.layout == Layout::Rgb24 ? row[3 * x + c] : row[x];
  }
  PageView page_;
  uint8_t fill_;
};

std::size_t strideOf(Layout layout, uint32_t width, uint32_t alignment) {
  const std::size_t bytes = layout == Layout::Rgb24   ? std::size_t{width} * 3
                            : layout == Layout::Gray8 ? std::size_t{width}
                                                      : (std::size_t{width} + 7) / 8;
  const std::size_t a = std::max<uint32_t>(alignment, 1);
  return (bytes + a - 1) / a * a;
}

}  // namespace

bool finishPage(const PageView& page, const FinishOptions& options, FinishedPage& out) {
  int backing = 0;
  const CardGeometry card = locateCard(page, backing);
  if (!card.found) return false;
  FinishedPage result;
  result.card = card;
  const double angle = options.deskew ? card.angleDegrees * kPi / 180 : 0.0;
  result.xAxis = {std::cos(angle), std::sin(angle)};
  result.yAxis = {-std::sin(angle), std::cos(angle)};
  double width = page.width, height = page.height;
  if (options.crop && options.deskew) {
    // Rounded up to whole pixels; a hundredth of a pixel over is the edges' own scatter.
    width = std::ceil(card.width + 2 * options.margin - 0.01);
    height = std::ceil(card.height + 2 * options.margin - 0.01);
    result.origin = add(add(card.centre, result.xAxis, -width / 2), result.yAxis, -height / 2);
  } else if (options.crop) {
    double x0 = page.width, y0 = page.height, x1 = 0, y1 = 0;
    for (const Point& c : card.corners) {
      x0 = std::min(x0, c.x);
      y0 = std::min(y0, c.y);
      x1 = std::max(x1, c.x);
      y1 = std::max(y1, c.y);
    }
    x0 = std::max(0.0, std::floor(x0 - options.margin));
    y0 = std::max(0.0, std::floor(y0 - options.margin));
    x1 = std::min(double(page.width), std::ceil(x1 + options.margin));
    y1 = std::min(double(page.height), std::ceil(y1 + options.margin));
    result.origin = {x0, y0};
    width = x1 - x0;
    height = y1 - y0;
  } else if (options.deskew) {
    // The whole page turned about the card's centre.
    const Point pageCentre{page.width / 2.0, page.height / 2.0};
    const Point d{pageCentre.x - card.centre.x, pageCentre.y - card.centre.y};
    result.origin =
        add(add(card.centre, result.xAxis, d.x - width / 2), result.yAxis, d.y - height / 2);
  }
  if (width < 1 || height < 1) return false;
  result.width = uint32_t(width);
  result.height = uint32_t(height);
  result.stride = strideOf(page.layout, result.width, options.rowAlignment);
  try {
    result.pixels.assign(result.stride * result.height, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Beyond the page the backing is shown.
  const Sampler sampler(page, backing);
  const int channels = page.layout == Layout::Rgb24 ? 3 : 1;
  for (uint32_t j = 0; j < result.height; ++j) {
    uint8_t* row = result.pixels.data() + std::size_t{j} * result.stride;
    const uint32_t sourceRow = options.upsideDown ? result.height - 1 - j : j;
    Point p = add(add(result.origin, result.yAxis, sourceRow + 0.5), result.xAxis, 0.5);
    const Point step = result.xAxis;
    if (options.upsideDown) p = add(p, step, result.width - 1.0);
    const double dir = options.upsideDown ? -1.0 : 1.0;
    for (uint32_t i = 0; i < result.width; ++i) {
      if (page.layout == Layout::Bits1) {
        if (sampler.sampleBit(p.x, p.y)) row[i / 8] |= uint8_t(0x80 >> (i % 8));
      } else {
        sampler.sample8(p.x, p.y, row + std::size_t{i} * channels);
      }
      p = add(p, step, dir);
    }
  }
  if (options.upsideDown) {
    // The mapping stays that of the unturned result's pixel positions.
    result.origin =
        add(add(result.origin, result.xAxis, result.width), result.yAxis, result.height);
    result.xAxis = {-result.xAxis.x, -result.xAxis.y};
    result.yAxis = {-result.yAxis.x, -result.yAxis.y};
  }
  out = std::move(result);
  return true;
}

}  // namespace quen::finish
