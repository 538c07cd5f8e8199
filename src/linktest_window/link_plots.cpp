/*
 * Turns latency samples and burst results into two painted charts, and holds the widget that shows
 * them. Both painters keep one order: PlotFrame clears the area and returns the inner rectangle,
 * an empty input ends in NoData, then small lambdas fix the scales through which grid, data and
 * labels are placed. The widget owns its data; its setters replace it, rebuild the accessible
 * description and ask for a repaint. Screen and image both go through LinkPlot::Paint, so a change
 * to a painter shows in both.
 */
#include "linktest_window/link_plots.h"

#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "linktest/link_text.h"

namespace quillon {

using linktest::BurstResult;

// Tries the widths 1, 2, 5, 10, 20 and so on in rising order and returns at the first that fits.
// For samples from 812 to 1190 and 40 bins, width 5 starts at 810 and needs 77 bins; width 10
// needs (1190 - 810) / 10 + 1 = 39 and is taken. With no samples counts stays empty, so a caller
// must check before it takes a maximum.
LatencyBins BinLatencies(const std::vector<int64_t>& samples, size_t maxBins) {
  LatencyBins bins;
  if (samples.empty() || maxBins == 0) return bins;
  const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
  // The smallest round width whose bins from a multiple of it below the
  // least sample reach the largest.
  for (int64_t decade = 1;; decade *= 10) {
    for (int64_t step : {1, 2, 5}) {
      const int64_t width = step * decade;
      // Integer division rounds towards zero, so a negative least sample is shifted by width - 1
      // to round down: -3 with width 5 gives -7 / 5 = -1 and low = -5. Without the shift low would
      // be 0, above the sample that bin 0 holds.
      const int64_t low = (*lo >= 0 ? *lo / width : (*lo - width + 1) / width) * width;
      // The extra one is the bin that holds the largest sample. From 0 with width 10, a largest
      // sample of 40 needs five bins, the last being [40, 50).
      const int64_t count = (*hi - low) / width + 1;
      if (count <= static_cast<int64_t>(maxBins)) {
        bins.lowUs = low;
        bins.widthUs = width;
        bins.counts.assign(static_cast<size_t>(count), 0);
        for (int64_t s : samples) ++bins.counts[static_cast<size_t>((s - low) / width)];
        return bins;
      }
    }
  }
}

namespace {

const QColor kAxis(70, 70, 70);
const QColor kGrid(225, 225, 225);
const QColor kBar(70, 120, 180);
const QColor kMedian(0, 130, 60);
const QColor kP95(200, 110, 0);
const QColor kGood(40, 90, 170);
const QColor kFault(200, 0, 0);

QString Text(const std::string& s) { return QString::fromStdString(s); }

// 1k, 10k, 100k, 1M: a power of ten messages per second, short.
QString RateTick(double value) {
  // The larger unit is tested first, or a million would read 1000k. Values below 1000 keep their
  // own digits, such as the 0.1 that an axis reaching below one message a second starts with.
  if (value >= 1e6) return QStringLiteral("%1M").arg(value / 1e6);
  if (value >= 1e3) return QStringLiteral("%1k").arg(value / 1e3);
  return QString::number(value);
}

// The frame all plots share: the title above, the plot's rectangle inside
// margins that leave room for the axes' numbers and names.
QRect PlotFrame(QPainter& p, const QRect& area, const QString& title) {
  p.fillRect(area, Qt::white);
  // Measured before the bold font is set: the margins are for the plain font of the axis numbers.
  const QFontMetrics fm = p.fontMetrics();
  p.setPen(Qt::black);
  QFont bold = p.font();
  bold.setBold(true);
  // Saved and restored so that the bold font ends with the title and the painters go on in the
  // plain one.
  p.save();
  p.setFont(bold);
  p.drawText(area.adjusted(8, 4, -8, 0), Qt::AlignLeft | Qt::AlignTop, title);
  p.restore();
  const int left = fm.horizontalAdvance(QStringLiteral("10000")) + 14;
  // The bottom margin holds two rows of text, the tick numbers and the axis name. The painters
  // place those by their own offsets from plot.bottom(), so a change here must be matched there.
  return area.adjusted(left, fm.height() + 12, -14, -(2 * fm.height() + 10));
}

// Ends a painter early: without values there is no range to fix a scale from, so the text stands
// in a bare frame.
void NoData(QPainter& p, const QRect& plot, const QString& text) {
  p.setPen(kAxis);
  p.drawRect(plot);
  p.drawText(plot, Qt::AlignCenter, text);
}

// A label beside a vertical marker, inside the plot: to its right when it
// fits, else to its left.
void MarkerLabel(QPainter& p, const QRect& plot, int x, int y, const QString& text, bool preferLeft) {
  const int w = p.fontMetrics().horizontalAdvance(text);
  // With preferLeft the order of trial is turned round: left first, right when the left has no
  // room. A marker at x = 100 with a text 60 wide in a plot starting at 50 would begin at 36, so
  // its label goes to 104.
  const bool left = preferLeft ? x - 4 - w >= plot.left() : x + 4 + w > plot.right();
  const int at = left ? x - 4 - w : x + 4;
  // The inner max keeps the upper bound from falling below the lower one when the text is wider
  // than the plot, since std::clamp requires ordered bounds.
  p.drawText(QPoint(std::clamp(at, plot.left() + 2, std::max(plot.left() + 2, plot.right() - w)), y), text);
}

}  // namespace

// The bins give the bars and both scales, while the summary gives the places of the two markers.
// Grid, bars, frame and markers are painted in that order, so the later layers stay visible over
// the earlier.
void PaintLatencyHistogram(QPainter& p, const QRect& area, const std::vector<int64_t>& samples, bool fromOutput) {
  const linktest::LatencyStats stats = linktest::SummarizeLatency(samples);
  const QString title = samples.empty() ? QStringLiteral("Latency")
                                        : QStringLiteral("Latency: %1 samples").arg(Text(linktest::GroupedNumber(samples.size())));
  const QRect plot = PlotFrame(p, area, title);
  if (samples.empty()) return NoData(p, plot, QStringLiteral("No latency samples yet"));
  const LatencyBins bins = BinLatencies(samples);
  // At least one sample exists here, so counts is not empty and its logarithm is 0 or more. The
  // 1e-9 taken off below keeps a rounding error at an exact power of ten from adding a whole
  // decade.
  const size_t most = *std::max_element(bins.counts.begin(), bins.counts.end());
  // The count axis: from 0.5 (a single sample still shows as a bar) up to
  // the power of ten at or above the largest count.
  const int decades = std::max(1, static_cast<int>(std::ceil(std::log10(static_cast<double>(most)) - 1e-9)));
  // With a largest count of 1000 there are 3 decades, and a count of 1 stands at 0.301 / 3.301,
  // about 9% of the height. From a base of 1 it would have no height at all.
  const double floorLog = std::log10(0.5);
  const auto yOf = [&](double count) {
    const double f = (std::log10(count) - floorLog) / (decades - floorLog);
    return plot.bottom() - static_cast<int>(std::lround(f * plot.height()));
  };
  // The span of the bins, not of the samples: 39 bins of 10 from 810 end at 1200 even when the
  // largest sample is 1190, so the last bar fits whole.
  const int64_t spanUs = bins.widthUs * static_cast<int64_t>(bins.counts.size());
  const auto xOf = [&](double us) {
    return plot.left() + static_cast<int>(std::lround((us - static_cast<double>(bins.lowUs)) / static_cast<double>(spanUs) *
                                                      plot.width()));
  };
  const QFontMetrics fm = p.fontMetrics();
  // Count grid and numbers: 1, 10, 100...
  for (int d = 0; d <= decades; ++d) {
    const int y = yOf(std::pow(10.0, d));
    p.setPen(kGrid);
    p.drawLine(plot.left(), y, plot.right(), y);
    p.setPen(kAxis);
    const QString n = QString::number(static_cast<long long>(std::llround(std::pow(10.0, d))));
    p.drawText(QRect(area.left(), y - fm.height() / 2, plot.left() - area.left() - 5, fm.height()),
               Qt::AlignRight | Qt::AlignVCenter, n);
  }
  // The bars.
  for (size_t i = 0; i < bins.counts.size(); ++i) {
    // An empty bin must not reach yOf, as zero has no finite logarithm.
    if (bins.counts[i] == 0) continue;
    const int x0 = xOf(static_cast<double>(bins.lowUs + bins.widthUs * static_cast<int64_t>(i)));
    const int x1 = xOf(static_cast<double>(bins.lowUs + bins.widthUs * static_cast<int64_t>(i + 1)));
    const int y = yOf(static_cast<double>(bins.counts[i]));
    // A QRect made from two corners includes both, so ending at x1 - 1 lets neighbours meet
    // without overlapping. The max leaves a bar one pixel wide when its bin is narrower than that.
    p.fillRect(QRect(QPoint(x0, y), QPoint(std::max(x0, x1 - 1), plot.bottom())), kBar);
  }
  // Time numbers: five along the axis.
  p.setPen(kAxis);
  for (int t = 0; t <= 4; ++t) {
    const double us = static_cast<double>(bins.lowUs) + static_cast<double>(spanUs) * t / 4.0;
    const int x = xOf(us);
    p.drawLine(x, plot.bottom(), x, plot.bottom() + 4);
    const QString label = Text(linktest::DurationText(std::llround(us)));
    const int w = fm.horizontalAdvance(label);
    p.drawText(std::clamp(x - w / 2, area.left() + 2, area.right() - w - 2), plot.bottom() + 5 + fm.ascent(), label);
  }
  p.drawText(QRect(plot.left(), plot.bottom() + fm.height() + 6, plot.width(), fm.height()), Qt::AlignHCenter,
             fromOutput ? QStringLiteral("latency (output's cycle to arrival); count on a log scale")
                        : QStringLiteral("latency (hand-off to arrival); count on a log scale"));
  // The frame follows the bars so that they do not paint over it.
  p.drawRect(plot);
  // The median and the p95.
  const int textY = plot.top() + fm.ascent() + 3;
  // Half a microsecond puts the marker in the middle of the unit it names; with bins 1 wide that
  // is the middle of the bar.
  const int xMedian = xOf(static_cast<double>(stats.medianUs) + 0.5);
  const int xP95 = xOf(static_cast<double>(stats.p95Us) + 0.5);
  p.setPen(QPen(kMedian, 2));
  p.drawLine(xMedian, plot.top(), xMedian, plot.bottom());
  // The two labels prefer opposite sides and stand on separate rows, so they stay readable when
  // the markers are close together.
  MarkerLabel(p, plot, xMedian, textY, QStringLiteral("median ") + Text(linktest::DurationText(stats.medianUs)), true);
  p.setPen(QPen(kP95, 2, Qt::DashLine));
  p.drawLine(xP95, plot.top(), xP95, plot.bottom());
  p.setPen(kP95);
  MarkerLabel(p, plot, xP95, textY + fm.height(), QStringLiteral("p95 ") + Text(linktest::DurationText(stats.p95Us)),
              false);
}

// Offered and achieved rates share one range of decades, used for both axes. That is what makes
// the corner-to-corner diagonal mean equality; giving the axes separate ranges would break it.
void PaintRatePlot(QPainter& p, const QRect& area, const std::vector<BurstResult>& bursts) {
  const QRect plot = PlotFrame(p, area, QStringLiteral("Bursts: achieved against offered rate (red: messages lost)"));
  if (bursts.empty()) return NoData(p, plot, QStringLiteral("No burst measured yet"));
  // A burst offered "as fast as the output takes them" stands at the rate
  // the output took.
  const auto offered = [](const BurstResult& b) { return b.offeredPerS > 0 ? double(b.offeredPerS) : b.sentPerS; };
  double lo = 1e300, hi = 1;
  for (const BurstResult& b : bursts) {
    for (double v : {offered(b), b.achievedPerS}) {
      // A rate of zero has no place on a log scale and must not set the range.
      if (v <= 0) continue;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  // True when no rate was positive: lo still has its huge start value, and the axes fall back to 1
  // to 10.
  if (lo > hi) lo = hi;
  // Widened to whole decades, at least one, so that frac never divides by zero. Rates from 320 to
  // 12000 give first = 2 and last = 5, and 1000 then lies a third of the way along.
  const int first = static_cast<int>(std::floor(std::log10(lo)));
  const int last = std::max(first + 1, static_cast<int>(std::ceil(std::log10(hi))));
  // Rates below the first decade, zero included, are raised to it: a burst that achieved nothing
  // sits on the bottom edge.
  const auto frac = [&](double v) { return (std::log10(std::max(v, std::pow(10.0, first))) - first) / (last - first); };
  const auto xOf = [&](double v) { return plot.left() + static_cast<int>(std::lround(frac(v) * plot.width())); };
  const auto yOf = [&](double v) { return plot.bottom() - static_cast<int>(std::lround(frac(v) * plot.height())); };
  const QFontMetrics fm = p.fontMetrics();
  for (int d = first; d <= last; ++d) {
    const double v = std::pow(10.0, d);
    p.setPen(kGrid);
    p.drawLine(xOf(v), plot.top(), xOf(v), plot.bottom());
    p.drawLine(plot.left(), yOf(v), plot.right(), yOf(v));
    p.setPen(kAxis);
    const QString label = RateTick(v);
    const int w = fm.horizontalAdvance(label);
    p.drawText(std::clamp(xOf(v) - w / 2, area.left() + 2, area.right() - w - 2), plot.bottom() + 5 + fm.ascent(), label);
    p.drawText(QRect(area.left(), yOf(v) - fm.height() / 2, plot.left() - area.left() - 5, fm.height()),
               Qt::AlignRight | Qt::AlignVCenter, label);
  }
  p.drawText(QRect(plot.left(), plot.bottom() + fm.height() + 6, plot.width(), fm.height()), Qt::AlignHCenter,
             QStringLiteral("offered rate (messages a second)"));
  p.drawRect(plot);
  // Where achieved equals offered.
  p.setPen(QPen(QColor(150, 150, 150), 1, Qt::DashLine));
  p.drawLine(plot.bottomLeft(), plot.topRight());
  p.setRenderHint(QPainter::Antialiasing, true);
  QPoint previous;
  // The joining lines have a pass of their own so that the markers lie over them. Points are
  // joined in the order of the list, not sorted by rate.
  for (size_t i = 0; i < bursts.size(); ++i) {
    const BurstResult& b = bursts[i];
    const QPoint at(xOf(offered(b)), yOf(b.achievedPerS));
    if (i > 0) {
      p.setPen(QPen(kGood, 1));
      p.drawLine(previous, at);
    }
    previous = at;
  }
  for (const BurstResult& b : bursts) {
    const QPoint at(xOf(offered(b)), yOf(b.achievedPerS));
    if (b.Fault()) {
      p.setPen(QPen(kFault, 3));
      p.drawLine(at + QPoint(-6, -6), at + QPoint(6, 6));
      p.drawLine(at + QPoint(-6, 6), at + QPoint(6, -6));
      QStringList what;
      if (b.lost) what << QStringLiteral("%1 lost").arg(Text(linktest::GroupedNumber(b.lost)));
      if (b.duplicated) what << QStringLiteral("%1 duplicated").arg(Text(linktest::GroupedNumber(b.duplicated)));
      if (b.reordered) what << QStringLiteral("%1 reordered").arg(Text(linktest::GroupedNumber(b.reordered)));
      const QString label = what.join(QStringLiteral(", "));
      const int w = fm.horizontalAdvance(label);
      // The label is centred above the cross, moved sideways to stay inside the plot and down when
      // the cross is near the top.
      p.drawText(std::clamp(at.x() - w / 2, plot.left() + 2, plot.right() - w - 2),
                 std::max(plot.top() + fm.ascent() + 2, at.y() - 10), label);
    } else {
      p.setPen(QPen(kGood, 2));
      // The white fill hides the joining lines inside the circle.
      p.setBrush(Qt::white);
      p.drawEllipse(at, 5, 5);
      p.setBrush(Qt::NoBrush);
    }
    if (b.offeredPerS == 0) {
      // Offered as fast as the output took them: named, below the point.
      const QString label = QStringLiteral("as fast as possible");
      const int w = fm.horizontalAdvance(label);
      p.setPen(kAxis);
      p.drawText(std::clamp(at.x() - w / 2, plot.left() + 2, plot.right() - w - 2),
                 std::min(plot.bottom() - 3, at.y() + 10 + fm.ascent()), label);
    }
  }
  // Off again, so that the painter goes back to its caller without smoothing.
  p.setRenderHint(QPainter::Antialiasing, false);
}

LinkPlot::LinkPlot(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
  setObjectName(kind == Latency ? QStringLiteral("LatencyPlot") : QStringLiteral("RatePlot"));
  setAccessibleName(kind == Latency ? QStringLiteral("Latency histogram")
                                    : QStringLiteral("Achieved against offered rate"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// A screen reader reads the plot's figures as its description.
void LinkPlot::SetLatencySamples(std::vector<int64_t> samples, bool fromOutput) {
  // From here on samples_ must be read: the parameter has been moved from.
  samples_ = std::move(samples);
  fromOutput_ = fromOutput;
  QString text = QStringLiteral("%1 samples").arg(samples_.size());
  if (!samples_.empty()) {
    const linktest::LatencyStats stats = linktest::SummarizeLatency(samples_);
    text += QStringLiteral(", median ") + Text(linktest::DurationText(stats.medianUs)) + QStringLiteral(", p95 ") +
            Text(linktest::DurationText(stats.p95Us));
  }
  setAccessibleDescription(text);
  update();
}

void LinkPlot::SetBursts(std::vector<BurstResult> bursts) {
  bursts_ = std::move(bursts);
  QStringList parts;
  for (const BurstResult& b : bursts_) {
    const QString offered = b.offeredPerS == 0 ? QStringLiteral("as fast as possible")
                                               : QStringLiteral("%1 a second offered").arg(b.offeredPerS);
    parts << offered + QStringLiteral(": %1 a second achieved, %2 lost").arg(std::llround(b.achievedPerS)).arg(b.lost);
  }
  setAccessibleDescription(parts.isEmpty() ? QStringLiteral("no bursts") : parts.join(QStringLiteral("; ")));
  update();
}

// The one place that picks a painter; it works on any painter and rectangle and changes no state,
// which lets Render call it outside a paint event.
void LinkPlot::Paint(QPainter& p, const QRect& area) const {
  if (kind_ == Latency) {
    PaintLatencyHistogram(p, area, samples_, fromOutput_);
  } else {
    PaintRatePlot(p, area, bursts_);
  }
}

QImage LinkPlot::Render(QSize size) const {
  QImage image(size, QImage::Format_RGB32);
  // A new QImage has undefined pixels until it is filled.
  image.fill(Qt::white);
  QPainter p(&image);
  // A painter on an image does not start with the widget's font, and the margins and labels are
  // measured from the font.
  p.setFont(font());
  Paint(p, image.rect());
  return image;
}

void LinkPlot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  Paint(p, rect());
}

}  // namespace quillon
