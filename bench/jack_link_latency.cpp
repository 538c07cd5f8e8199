// BM_JackLinkLatency: the Link Test's latency over the JACK server beside
// jack_midi_latency_test's on the same server and the same kind of loop:
// each sends through a pass-through JACK client of the tests' own (a thru)
// and back. Ours is a quick Link Test (its latency phase: 1,000 samples)
// through the port layer over the JACK backend, timed from the cycle of our
// output that carried each sample as theirs is from the cycle that wrote
// it; theirs sends as many messages. The figures: both medians and p95s
// (us), their differences, the server's period, which the difference
// should stay within, and ours from the hand-off (which adds the wait for
// our output's next cycle).

#include <benchmark/benchmark.h>
#include <jack/jack.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "jack_link_latency.h"
#include "linktest/link_test_run.h"
#include "linktest/link_text.h"
#include "linktest/router_link_path.h"
#include "midi/backends.h"
#include "midi/jack/jack_backend.h"
#include "midi/midi_ports.h"
#include "support/jack_support.h"

namespace {

using namespace quillon;
using namespace quillon::linktest;
using quillon::test::Clock;

constexpr int kSamples = 1000;

int IndexOf(const std::vector<std::string>& names, const std::string& jackPort) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].size() >= jackPort.size() &&
        names[i].compare(names[i].size() - jackPort.size(), jackPort.size(), jackPort) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Our Link Test through the thru; false (with why) when it did not run.
bool OurLatency(quillon::test::JackPassThrough& thru, LatencyResult& latency, std::string& why) {
  {
    auto backend = midi::MakeJackBackend();
    uint32_t id = 0;
    if (!quillon::test::FindDevice(*backend, true, thru.InName(), id) ||
        !quillon::test::FindDevice(*backend, false, thru.OutName(), id)) {
      why = "the thru's ports are not in the JACK backend's lists";
      return false;
    }
    std::vector<std::unique_ptr<midi::Backend>> backends;
    backends.push_back(std::move(backend));
    FreeMidiPorts();
    midi::SetDriver(std::make_unique<midi::Driver>(std::move(backends)));
  }
  bool ran = false;
  {
    PortRouter router;
    router.Enumerate();
    const int out = IndexOf(router.OutputNames(), thru.InName());
    const int in = IndexOf(router.InputNames(), thru.OutName());
    if (out < 0 || in < 0 || !router.SetInputTicked(in, true).empty() || !router.SetOutputTicked(out, true).empty()) {
      why = "the thru's ports did not open";
    } else {
      LinkTestOptions o = LinkTestOptions::Quick();
      o.latencySamples = kSamples;
      o.probeWait = std::chrono::seconds(10);
      o.settle = std::chrono::seconds(10);
      LinkTestResult r;
      {
        RouterLinkPath path(router, out, in);
        LinkTestRun run(path, o);
        while (!run.Finished()) {
          const Clock::time_point next = run.Advance(Clock::now());
          if (run.Finished()) break;
          std::this_thread::sleep_until(std::min(next, Clock::now() + std::chrono::milliseconds(1)));
        }
        r = run.Result();
      }
      if (r.latency && r.latency->stats.samples > 0) {
        latency = *r.latency;
        ran = true;
      } else {
        why = "no latency sample: " + LinkSummary(r);
      }
    }
    router.Close();
  }
  FreeMidiPorts();
  midi::SetDriver(nullptr);
  return ran;
}

}  // namespace

namespace quillon::bench {

bool ParseJackMidiLatency(const std::string& text, double& medianUs, double& p95Us) {
  // It prints no percentiles but its latency plot: one line per 0.1 ms
  // bucket ("5.3 - 5.4 ms: 997"). The percentiles are taken by nearest
  // rank over the buckets, each at its middle (0.05 ms off at most).
  const size_t plot = text.find("Latency Plot:");
  if (plot == std::string::npos) return false;
  std::istringstream lines(text.substr(plot));
  const std::regex bucket(R"(^\s*([0-9.]+)\s*-\s*([0-9.]+)\s*ms:\s*([0-9]+))");
  std::vector<std::pair<double, long>> buckets;
  long total = 0;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, bucket)) continue;
    const double middleUs = (std::stod(m[1].str()) + std::stod(m[2].str())) / 2 * 1000.0;
    buckets.emplace_back(middleUs, std::stol(m[3].str()));
    total += buckets.back().second;
  }
  if (total == 0) return false;
  const auto rank = [&](double share) {
    const long wanted = static_cast<long>(std::ceil(share * static_cast<double>(total)));
    long seen = 0;
    for (const auto& [us, count] : buckets) {
      seen += count;
      if (seen >= wanted) return us;
    }
    return buckets.back().first;
  };
  medianUs = rank(0.5);
  p95Us = rank(0.95);
  return true;
}

void BM_JackLinkLatency(benchmark::State& state) {
  for (auto _ : state) {
    quillon::test::JackPassThrough thru(quillon::test::Unique("quillon-bench-thru"));
    if (!thru.Ok()) {
      state.SkipWithError("could not open the pass-through client");
      return;
    }
    // The server's period.
    double periodUs = 0;
    if (jack_client_t* c = jack_client_open("quillon-bench-period", JackNoStartServer, nullptr)) {
      periodUs = 1e6 * jack_get_buffer_size(c) / jack_get_sample_rate(c);
      jack_client_close(c);
    }

    LatencyResult latency;
    std::string why;
    const auto start = Clock::now();
    if (!OurLatency(thru, latency, why)) {
      state.SkipWithError(why.c_str());
      return;
    }
    std::string text;
    {
      quillon::test::ChildProcess theirs({"jack_midi_latency_test", "-s", std::to_string(kSamples), thru.InName(),
                                          thru.OutName()});
      // It prints its report when it ends.
      quillon::test::WaitFor([&theirs] { return theirs.Out().find("Messages received") != std::string::npos; });
      text = theirs.Out() + theirs.Err();
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    double theirMedian = 0, theirP95 = 0;
    if (!ParseJackMidiLatency(text, theirMedian, theirP95)) {
      std::fprintf(stderr, "jack_midi_latency_test said:\n%s\n", text.c_str());
      state.SkipWithError("jack_midi_latency_test gave no median and p95");
      return;
    }
    if (!latency.fromOutput) {
      state.SkipWithError("the JACK output did not tell when its cycles sent the samples");
      return;
    }
    const LatencyStats& ours = latency.stats;
    state.counters["handoff_median_us_ours"] = static_cast<double>(latency.handOffStats.medianUs);
    state.counters["handoff_p95_us_ours"] = static_cast<double>(latency.handOffStats.p95Us);
    state.counters["median_us_ours"] = static_cast<double>(ours.medianUs);
    state.counters["p95_us_ours"] = static_cast<double>(ours.p95Us);
    state.counters["median_us_theirs"] = theirMedian;
    state.counters["p95_us_theirs"] = theirP95;
    state.counters["median_diff_us"] = std::fabs(static_cast<double>(ours.medianUs) - theirMedian);
    state.counters["p95_diff_us"] = std::fabs(static_cast<double>(ours.p95Us) - theirP95);
    state.counters["period_us"] = periodUs;
  }
}

}  // namespace quillon::bench
