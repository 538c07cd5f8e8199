#pragma once

// The files a Link Test is reported in.
//
// JSON, for scripts:
//   {"output", "input", "verdict": "ok" | "fault", "summary", "finished",
//    "stopped", "failure" (text or null),
//    "echo": {"probes", "echoed", "other", "answers"},
//    "bursts": [{"offered_per_s" (null: as fast as the output took them),
//                "sent_per_s", "achieved_per_s" (at the receiver, first to
//                last arrival), "sent", "received", "lost", "duplicated",
//                "reordered", "busy", "other", "first_lost",
//                "first_duplicated", "first_reordered", "reordered_after"
//                (message numbers from 1, null for none)}],
//    "sysex": [{"size", "whole", "received_bytes", "first_difference"
//               (a byte offset from 0, null when whole), "ms"}],
//    "sysex_largest" (the largest carried whole, 0 for none),
//    "sysex_refused": null or {"size", "reason"} (the smallest size the
//                     output refused before sending),
//    "latency": null or {"samples", "sent", "lost", "duplicated",
//               "reordered", "spacing_us", "min_us", "median_us", "p95_us",
//               "p99_us", "max_us", "stddev_us", "samples_us": [...]}}
// Rates are whole messages per second, "ms" has three decimals,
// "stddev_us" one.
//
// CSV, for spreadsheets: one section per phase, each with its header row
// (whose first cell names the section) and separated by an empty line: the
// run, the bursts, the SysEx ladder, the latency figures and the latency
// samples. An empty cell is a figure that does not apply.

#include <string>

#include "linktest/link_result.h"

namespace quillon::linktest {

std::string FormatLinkTestJson(const std::string& output, const std::string& input, const LinkTestResult& result);
std::string FormatLinkTestCsv(const std::string& output, const std::string& input, const LinkTestResult& result);

}  // namespace quillon::linktest
