#pragma once

// The Link Test's latency beside jack_midi_latency_test's, over the JACK
// server jack_bench starts (jack_link_latency.cpp).

#include <benchmark/benchmark.h>

#include <string>

namespace quillon::bench {

void BM_JackLinkLatency(benchmark::State& state);
// The median and p95 (us) of jack_midi_latency_test's report.
bool ParseJackMidiLatency(const std::string& text, double& medianUs, double& p95Us);

}  // namespace quillon::bench
