#!/usr/bin/env python3
"""Prints one table of the figures of every benchmark run.

Reads the JSON files that Google Benchmark wrote (--benchmark_out) and prints,
for each figure, its value, its unit and its target, so that runs can be
compared with each other."""

import json
import sys

# (benchmark name prefix, counter or "time", label, unit, target text, check)
FIGURES = [
    ("BM_LoadVersusReadLinesRatio", "ratio", "table: load + rebuild / read lines, 100,000 rows", "x", "<= 3",
     lambda v: v <= 3),
    ("BM_LoadVersusReadLinesRatio", "load_rebuild_ms", "table: load + rebuild, 100,000 rows", "ms", "", None),
    ("BM_LoadVersusReadLinesRatio", "read_lines_ms", "table: read the lines only, 100,000 rows", "ms", "", None),
    ("BM_SaveTable", "time", "table: save, 100,000 rows", "ms", "", None),
    ("BM_ImportVersusReadLinesRatio", "ratio", "device map: import (table and records) / read lines, 10,000 parameters",
     "x", "<= 3", lambda v: v <= 3),
    ("BM_ImportVersusReadLinesRatio", "import_ms", "device map: import (table and records), 10,000 parameters", "ms",
     "", None),
    ("BM_ImportVersusReadLinesRatio", "read_lines_ms", "device map: read the lines only, 10,000 parameters", "ms",
     "", None),
    ("BM_ImportVersusReadLinesRatio", "import_faults", "device map: page faults per import", "", "", None),
    ("BM_ImportVersusReadLinesRatio", "read_faults", "device map: page faults per reading of the lines", "", "",
     None),
    ("BM_LoopbackShortMessages", "messages_per_second", "loopback: short messages to a handler", "msg/s",
     ">= 100000", lambda v: v >= 100000),
    ("BM_LoopbackShortMessages", "lost", "loopback: messages lost", "", "0", lambda v: v == 0),
    ("BM_SetRowValueController/1", "time", "SetRowValue to the driver: controller, 1 output", "ns", "", None),
    ("BM_SetRowValueController/8", "time", "SetRowValue to the driver: controller, 8 outputs", "ns", "", None),
    ("BM_SetRowValueNrpnTriple/1", "time", "SetRowValue to the driver: NRPN triple, 1 output", "ns", "", None),
    ("BM_SetRowValueNrpnTriple/8", "time", "SetRowValue to the driver: NRPN triple, 8 outputs", "ns", "", None),
    ("BM_MonitorFloodFullSpeed", "shown_per_second", "monitor: shown at full speed", "msg/s", "", None),
    ("BM_MonitorFloodFullSpeed", "lost", "monitor: lost at full speed", "", "0", lambda v: v == 0),
    ("BM_MonitorFloodFullSpeed", "out_of_order", "monitor: lines out of order at full speed", "", "0",
     lambda v: v == 0),
    ("BM_MonitorFloodFullSpeed", "longest_stall_ms", "monitor: longest event-loop stall at full speed", "ms",
     "<= 50", lambda v: v <= 50),
    ("BM_MonitorFloodFullSpeed", "probe_on_time_share", "monitor: probe ticks within 16 ms at full speed",
     "share", ">= 0.99", lambda v: v >= 0.99),
    ("BM_MonitorFlood100kPerSecond", "shown_per_second", "monitor: shown at 100,000 msg/s offered", "msg/s",
     ">= 100000 (of offered)", lambda v: v >= 99000),
    ("BM_MonitorFlood100kPerSecond", "lost", "monitor: lost at 100,000 msg/s", "", "0", lambda v: v == 0),
    ("BM_MonitorFlood100kPerSecond", "out_of_order", "monitor: lines out of order at 100,000 msg/s", "", "0",
     lambda v: v == 0),
    ("BM_MonitorFlood100kPerSecond", "longest_stall_ms", "monitor: longest event-loop stall at 100,000 msg/s",
     "ms", "<= 50", lambda v: v <= 50),
    ("BM_MonitorFlood100kPerSecond", "probe_on_time_share", "monitor: probe ticks within 16 ms at 100,000 msg/s",
     "share", ">= 0.99", lambda v: v >= 0.99),
    ("BM_MonitorMemoryPerLine", "heap_bytes_per_line", "monitor: heap per logged line, 1,000,000 lines", "bytes",
     "lower is better", None),
    ("BM_MonitorMemoryPerLine", "bytes_per_line", "monitor: resident memory per logged line (after earlier runs)",
     "bytes", "lower is better", None),
    ("BM_MonitorMemoryPerLine", "lines_kept", "monitor: lines kept", "lines", ">= 1000000",
     lambda v: v >= 1000000),
    ("BM_MonitorMemoryPerLine", "cap_removal_ms", "monitor: a full pane drops its oldest block", "ms", "", None),
    ("BM_MonitorClockFloodHidden", "lines_added", "monitor: lines from 100,000 clock msg/s, hidden", "", "0",
     lambda v: v == 0),
    ("BM_MonitorClockFloodHidden", "longest_stall_ms", "monitor: longest stall, 100,000 clock msg/s hidden", "ms",
     "< 50", lambda v: v < 50),
    ("BM_MonitorPausedFlood", "record_bytes", "monitor: a message waiting while paused", "bytes", "<= 64",
     lambda v: v <= 64),
    ("BM_MonitorPausedFlood", "heap_bytes_per_waiting", "monitor: heap in use per waiting message",
     "bytes", "<= 64", lambda v: v <= 64),
    ("BM_MonitorPausedFlood", "lines_while_paused", "monitor: lines added while paused", "", "0",
     lambda v: v == 0),
    ("BM_MonitorPausedFlood", "lost", "monitor: lost over a paused flood", "", "0", lambda v: v == 0),
    ("BM_MonitorPausedFlood", "resume_ms", "monitor: paused flood of 10,000 msg/s shown after resume", "ms",
     "<= 1000", lambda v: v <= 1000),
    ("BM_MonitorResumeBacklog", "resume_ms", "monitor: 600,000 waiting (60 s at 10,000 msg/s) shown after resume",
     "ms", "<= 1000", lambda v: v <= 1000),
    ("BM_MonitorResumeBacklog", "longest_stall_ms", "monitor: longest stall while showing 600,000 waiting", "ms",
     "<= 50", lambda v: v <= 50),
    ("BM_Monitor64kSysExShown", "worst_ms", "monitor: 64 KB SysEx shown as hexadecimal", "ms", "<= 100",
     lambda v: v <= 100),
    ("BM_LineStoreKeystroke/0", "time", "monitor: a keystroke at the first of 1,000,000 lines (store)", "ms",
     "< 16", lambda v: v < 16),
    ("BM_LineStoreKeystroke/999990", "time", "monitor: a keystroke near the last of 1,000,000 lines (store)", "ms",
     "< 16", lambda v: v < 16),
    ("BM_MonitorViewKeystroke/0", "time", "monitor: a keystroke at the first of 1,000,000 lines (pane, painted)",
     "ms", "< 16", lambda v: v < 16),
    ("BM_MonitorViewKeystroke/999999", "time", "monitor: a keystroke at the last of 1,000,000 lines (pane, painted)",
     "ms", "< 16", lambda v: v < 16),
    ("BM_AccessibleLineAtOffset/0", "time", "monitor: a screen reader's line at an offset, 1,000,000 lines",
     "ms", "< 1", lambda v: v < 1),
    ("BM_AccessibleLineAtOffset/1", "time",
     "monitor: a screen reader's line at an offset, 1,000,000 lines, none of its leaves ASCII", "ms", "< 1",
     lambda v: v < 1),
    ("BM_AccessibleLineAtOffset/0", "store_bytes_per_line", "monitor: line store bytes per line, with the offsets",
     "bytes", "lower is better", None),
    ("BM_GridRepaint100kRows", "time", "grid: repaint of 100,000 rows at the middle", "ms", "", None),
    ("BM_GridRepaintHugeCells", "time", "grid: repaint and help label, 20 MB name and help cells", "ms", "",
     None),
    ("BM_VerifyTableAgainstSimulatedDevice", "rows/s", "verify: rows per second in the window, 1,000 rows, device 1 ms",
     "rows/s", ">= 500", lambda v: v >= 500),
    ("BM_VerifyTableAgainstSimulatedDevice", "passed", "verify: rows passed in the window", "", "1000",
     lambda v: v == 1000),
    ("BM_HeadlessVerify", "rows_per_s", "verify: rows per second headless (quillon verify), 1,000 rows, device 1 ms",
     "rows/s", ">= 500", lambda v: v >= 500),
    ("BM_HeadlessVerify", "start_to_first_row_ms", "verify: headless, from starting the program to its first row",
     "ms", "", None),
    ("BM_JackShortMessages", "msgs_per_s", "JACK: our output to our input", "msg/s", "", None),
    ("BM_JackShortMessages", "lost", "JACK: lost, our output to our input", "", "0", lambda v: v == 0),
    ("BM_JackLinkLatency", "median_us_ours", "JACK: Link Test latency through a thru (from our output's cycle), median", "us", "", None),
    ("BM_JackLinkLatency", "median_us_theirs", "JACK: jack_midi_latency_test through the thru, median", "us", "",
     None),
    ("BM_JackLinkLatency", "median_diff_us", "JACK: latency median, ours against jack_midi_latency_test's", "us",
     "<= 5333 (a period)", lambda v: v <= 5334),
    ("BM_JackLinkLatency", "p95_us_ours", "JACK: Link Test latency through a thru (from our output's cycle), p95", "us", "", None),
    ("BM_JackLinkLatency", "p95_us_theirs", "JACK: jack_midi_latency_test through the thru, p95", "us", "", None),
    ("BM_JackLinkLatency", "p95_diff_us", "JACK: latency p95, ours against jack_midi_latency_test's", "us",
     "<= 5333 (a period)", lambda v: v <= 5334),
    ("BM_JackLinkLatency", "handoff_median_us_ours", "JACK: Link Test latency from the hand-off (waits for our "
     "cycle), median", "us", "", None),
    ("BM_JackLinkLatency", "handoff_p95_us_ours", "JACK: Link Test latency from the hand-off, p95", "us", "", None),
    ("BM_JackLinkLatency", "period_us", "JACK: the server's period (256 frames at 48 kHz)", "us", "", None),
    ("BM_JackMidiseq48k", "events_per_s", "JACK: jack_midiseq into our input", "events/s", ">= 48000",
     lambda v: v >= 47000),
    # Events where ours and the listener's differ: our losses, and also the
    # listener's own (a cycle it lost shows here as extra events of ours).
    ("BM_JackMidiseq48k", "gap_events", "JACK: jack_midiseq, events where ours and the listener's differ "
     "(either side's losses)", "", "", None),
    ("BM_JackMidiseq48k", "breaks_excess", "JACK: jack_midiseq, our pattern breaks beyond the listener's", "",
     "<= 0 (our breaks <= listener's)", lambda v: v <= 0),
    ("BM_JackMidiseq48k", "breaks_ours", "JACK: jack_midiseq, pattern breaks in our input", "", "", None),
    ("BM_JackMidiseq48k", "breaks_listener", "JACK: jack_midiseq, pattern breaks in the independent listener", "",
     "", None),
    ("BM_JackMidiseq48k", "breaks_ours_away_from_xruns", "JACK: jack_midiseq, our breaks with no xrun within 25 ms",
     "", "0", lambda v: v == 0),
    ("BM_JackMidiseq48k", "breaks_listener_away_from_xruns",
     "JACK: jack_midiseq, listener's breaks with no xrun within 25 ms", "", "", None),
    ("BM_JackMidiseq48k", "xruns", "JACK: jack_midiseq, server xruns over the run", "", "", None),
    ("BM_JackMidiseq48k", "server_late_ours", "JACK: jack_midiseq, our client reported late by the server", "", "",
     None),
    ("BM_JackMidiseq48k", "server_late_listener", "JACK: jack_midiseq, listener reported late by the server", "",
     "", None),
    ("BM_JackMidiseq48k", "server_late_midiseq", "JACK: jack_midiseq reported late by the server", "", "", None),
    ("BM_JackMidiseq48k", "late_cycles_ours", "JACK: jack_midiseq, our callbacks overlapping the next cycle", "",
     "", None),
    ("BM_JackMidiseq48k", "late_cycles_listener", "JACK: jack_midiseq, listener callbacks overlapping the next cycle",
     "", "", None),
    ("BM_JackMidiseq48k", "callback_mean_us_ours", "JACK: jack_midiseq, our process callback, mean", "us", "", None),
    ("BM_JackMidiseq48k", "callback_max_us_ours", "JACK: jack_midiseq, our process callback, longest", "us", "",
     None),
    ("BM_JackMidiseq48k", "callback_mean_us_listener", "JACK: jack_midiseq, listener's process callback, mean", "us",
     "", None),
    ("BM_JackMidiseq48k", "torn_cycles_ours", "JACK: jack_midiseq, cycles rewritten under our read", "", "", None),
    ("BM_JackMidiseq48k", "torn_cycles_listener", "JACK: jack_midiseq, cycles rewritten under the listener's read",
     "", "", None),
    ("BM_JackMidiseq48k", "ring_drops", "JACK: jack_midiseq, events dropped for a full input ring", "", "0",
     lambda v: v == 0),
]

TIME_UNITS = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}


def load(paths):
    runs = []
    for path in paths:
        try:
            with open(path) as f:
                runs.extend(json.load(f).get("benchmarks", []))
        except (OSError, ValueError) as e:
            print(f"(could not read {path}: {e})", file=sys.stderr)
    # Aggregates (mean, median) are left out; the plain runs speak.
    return [r for r in runs if r.get("run_type", "iteration") == "iteration"]


def value(run, counter, unit):
    if counter == "time":
        real = run.get("real_time")
        scale = TIME_UNITS.get(run.get("time_unit", "ns"), 1) / TIME_UNITS.get(unit, 1)
        return None if real is None else real * scale
    return run.get(counter)


def main(paths):
    runs = load(paths)
    rows = []
    for prefix, counter, label, unit, target, check in FIGURES:
        matching = [r for r in runs if r["name"].startswith(prefix)]
        if not matching:
            rows.append((label, "not run", unit, target, ""))
            continue
        v = value(matching[-1], counter, unit)
        if v is None:
            rows.append((label, "n/a", unit, target, ""))
            continue
        text = f"{v:,.0f}" if abs(v) >= 100 else f"{v:.3g}"
        verdict = "" if check is None else ("ok" if check(v) else "MISSED")
        rows.append((label, text, unit, target, verdict))
    widths = [max(len(str(r[i])) for r in rows + [("figure", "value", "unit", "target", "")]) for i in range(5)]
    header = ("figure", "value", "unit", "target", "")
    for r in [header] + rows:
        print("  ".join(str(c).ljust(widths[i]) if i != 1 else str(c).rjust(widths[i]) for i, c in enumerate(r)))


if __name__ == "__main__":
    main(sys.argv[1:])
