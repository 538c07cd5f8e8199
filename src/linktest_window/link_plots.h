#pragma once

// The Link Test's two pictures, drawn by a painter of our own so that the
// window and the saved PNG look the same:
// - the latency histogram: the samples in bins of a round width, the count
//   on a log scale (a single late sample stays visible beside a thousand),
//   the median and the p95 marked;
// - achieved against offered rate for the bursts, both on log scales, the
//   diagonal where they agree, and the bursts that lost, duplicated or
//   reordered messages marked in red with their count.

#include <QImage>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "linktest/link_result.h"

class QPainter;

namespace quillon {

// Samples in bins: bin i holds [lowUs + i * widthUs, lowUs + (i + 1) * widthUs).
// The width is 1, 2 or 5 times a power of ten microseconds, the smallest
// such that at most `maxBins` bins hold every sample; none for no sample.
struct LatencyBins {
  int64_t lowUs = 0;
  int64_t widthUs = 1;
  std::vector<size_t> counts;
};
LatencyBins BinLatencies(const std::vector<int64_t>& samplesUs, size_t maxBins = 40);

// `fromOutput`: the latencies are timed from the output's cycle, not from
// the hand-off (LatencyResult::fromOutput); the axis says which.
void PaintLatencyHistogram(QPainter& p, const QRect& area, const std::vector<int64_t>& samplesUs,
                           bool fromOutput = false);
void PaintRatePlot(QPainter& p, const QRect& area, const std::vector<linktest::BurstResult>& bursts);

// One of the two plots in the window; Render draws the same into an image
// of any size (the report's PNG).
class LinkPlot : public QWidget {
 public:
  enum Kind { Latency, Rates };
  explicit LinkPlot(Kind kind, QWidget* parent = nullptr);

  void SetLatencySamples(std::vector<int64_t> samplesUs, bool fromOutput = false);
  void SetBursts(std::vector<linktest::BurstResult> bursts);
  const std::vector<int64_t>& LatencySamples() const { return samples_; }
  const std::vector<linktest::BurstResult>& Bursts() const { return bursts_; }
  QImage Render(QSize size) const;

  QSize sizeHint() const override { return {380, 240}; }
  QSize minimumSizeHint() const override { return {240, 160}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Paint(QPainter& p, const QRect& area) const;

  Kind kind_;
  std::vector<int64_t> samples_;
  bool fromOutput_ = false;
  std::vector<linktest::BurstResult> bursts_;
};

}  // namespace quillon
