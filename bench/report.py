#!/usr/bin/env python3
"""Reads the result lines ("@ measure=... key=value ...") of the bench runs
in OUT/*.txt and writes OUT/report.md, and with gnuplot OUT/report.png.

    report.py OUT DECODE_BASELINE
"""
import os
import re
import shutil
import subprocess
import sys
from datetime import datetime, timezone


def read_results(out):
    rows = []
    for name in sorted(os.listdir(out)):
        if not name.endswith(".txt"):
            continue
        with open(os.path.join(out, name), encoding="utf-8", errors="replace") as f:
            for line in f:
                if not line.startswith("@ "):
                    continue
                row = dict(item.split("=", 1) for item in line[2:].split() if "=" in item)
                row["_file"] = name
                rows.append(row)
    return rows


def find(rows, measure, **match):
    for row in rows:
        if row.get("measure") == measure and all(row.get(k) == v for k, v in match.items()):
            return row
    return None


def num(row, key):
    try:
        return float(row[key])
    except (TypeError, KeyError, ValueError):
        return None


def read_baseline(path):
    values = {}
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if line and not line.startswith("#") and "=" in line:
                    key, value = line.split("=", 1)
                    values[key.strip()] = value.strip()
    return values


def fmt(value, digits=2):
    return "n/a" if value is None else f"{value:.{digits}f}"


def verdict(ok):
    return "n/a" if ok is None else ("met" if ok else "not met")


def throughput_goal(rows):
    """Every throughput row against its best plain client: the worst rate
    ratio, the worst CPU ratio, and which rows miss either."""
    worst_rate, worst_cpu, missed, count = None, None, [], 0
    for row in rows:
        if row.get("measure") != "transport":
            continue
        count += 1
        name = f"{row['encoding']} {int(float(row['part']))}"
        # The best baseline's rate and the CPU it took for it.
        best, best_cpu = max(((num(row, "curl_mibs"), num(row, "curl_cpu_ms_per_mib")),
                              (num(row, "curl_libdeflate_mibs"),
                               num(row, "curl_libdeflate_cpu_ms_per_mib"))),
                             key=lambda pair: pair[0] or 0)
        ours, ours_cpu = num(row, "lib_mibs"), num(row, "lib_cpu_ms_per_mib")
        rate = ours / best if ours and best and row.get("ok") == "1" else None
        cpu = ours_cpu / best_cpu if ours_cpu and best_cpu else None
        if rate is not None:
            worst_rate = rate if worst_rate is None else min(worst_rate, rate)
        if cpu is not None:
            worst_cpu = cpu if worst_cpu is None else max(worst_cpu, cpu)
        misses = []
        if rate is None or rate < 0.8:
            misses.append(f"rate {fmt(rate)}")
        if cpu is None or cpu > 1.5:
            misses.append(f"CPU {fmt(cpu)}x")
        if misses:
            missed.append(f"{name} ({', '.join(misses)})")
    ok = None if count == 0 else not missed
    figures = (f"{count} rows; worst rate ratio {fmt(worst_rate)}, worst CPU per MiB "
               f"{fmt(worst_cpu)}x the baseline's; "
               + (f"missed by: {'; '.join(missed)}" if missed else "no row misses"))
    return ("every throughput row (text and gzip, 1 KiB to 64 KiB), ours / the best plain "
            "client, and CPU per MiB ours / its", figures, fmt(worst_rate),
            ">= 0.8, CPU <= 1.5x", ok, "throughput")


def goals(rows, baseline):
    table = []

    def add(measure, figures, ratio_text, goal, ok, profile):
        table.append((measure, figures, ratio_text, goal, verdict(ok), profile))

    gz = find(rows, "transport", encoding="gzip", part="65536")
    # Against the best plain client that was measured: libcurl with
    # libdeflate inflates faster than with zlib.
    ours, zlib_rate, deflate_rate = (num(gz, "lib_mibs"), num(gz, "curl_mibs"),
                                     num(gz, "curl_libdeflate_mibs"))
    best_name, best = max((("libcurl + libdeflate", deflate_rate), ("libcurl + zlib", zlib_rate)),
                          key=lambda pair: pair[1] or 0)
    r = None if not ours or not best else ours / best
    add(f"32 MiB in 64 KiB gzip frames, ours / the best plain client ({best_name})",
        f"{fmt(ours, 1)} vs {fmt(best, 1)} MiB/s (libcurl + zlib {fmt(zlib_rate, 1)}, "
        f"libcurl + libdeflate {fmt(deflate_rate, 1)})",
        fmt(r), ">= 1.2", None if r is None else r >= 1.2, "gzip")

    tx = find(rows, "transport", encoding="text", part="60000")
    # The goal holds in every run: each run's ratio where the bench gave
    # them (the runs of the two took turns), else only the median.
    run_ratios = [float(v) for v in (tx or {}).get("run_ratios", "").split(",") if v]
    if run_ratios:
        r = min(run_ratios)
        which = (f"worst of {len(run_ratios)} runs; each run "
                 f"{', '.join(fmt(v) for v in run_ratios)}")
    else:
        r = num(tx, "ratio")
        which = "median of the runs (no ratio for each run)"
    add("32 MiB in 60 KB text frames, ours / plain libcurl, in every run",
        f"{fmt(num(tx, 'lib_mibs'), 1)} vs {fmt(num(tx, 'curl_mibs'), 1)} MiB/s (medians); CPU "
        f"{fmt(num(tx, 'lib_cpu_ms_per_mib'))} vs {fmt(num(tx, 'curl_cpu_ms_per_mib'))} ms/MiB; "
        f"ratio: {which}",
        fmt(r), ">= 0.9 in every run", None if r is None else r >= 0.9, "text")

    add(*throughput_goal(rows))

    # The goals hold for a host without a window (its sinks hear on the
    # library's worker thread); a GUI host's figures, through its window's
    # messages, follow them.
    for kind, label, limit in (
            ("restarted", "small command, restarted task, median", 1.3),
            ("new_task", "small command, new task each time, median", 1.6),
            ("restarted_window", "small command, restarted task, host with a window, median", 1.3),
            ("new_task_window", "small command, new task each time, host with a window, median",
             1.6)):
        row = find(rows, "latency", kind=kind)
        if row is None and kind.endswith("_window"):
            continue
        curl = find(rows, "latency", kind="libcurl_window" if kind.endswith("_window") else "libcurl")
        r = num(row, "ratio")
        add(label + " ours / libcurl",
            f"{fmt(num(row, 'median_us'), 0)} us (p99 {fmt(num(row, 'p99_us'), 0)}) vs "
            f"{fmt(num(curl, 'median_us'), 0)} us (p99 {fmt(num(curl, 'p99_us'), 0)})",
            fmt(r), f"<= {limit}", None if r is None else r <= limit, "latency")

    wine = find(rows, "transport_wine")
    dll, plain = num(wine, "lib_mibs"), num(wine, "plain_mibs")
    r = None if not dll or not plain or (wine or {}).get("ok") != "1" else dll / plain
    add("32 MiB in 64 KiB gzip frames, DLL under Wine / plain WinInet + zlib client under Wine",
        f"{fmt(dll, 1)} vs {fmt(plain, 1)} MiB/s" +
        ("" if wine else " (not run: no MinGW-w64 cross compiler or no wine)") +
        (" (failed runs)" if wine and wine.get("ok") != "1" else ""),
        fmt(r), ">= 0.8", None if r is None else r >= 0.8, "wine")

    cache = find(rows, "cache")
    r = num(cache, "ratio")
    add("1,000-part answer, with cache key / without",
        f"{fmt(num(cache, 'keyed_s'), 4)} vs {fmt(num(cache, 'plain_s'), 4)} s; "
        f"{fmt((num(cache, 'wchar') or 0) / 1e6)} MB written for a "
        f"{fmt((num(cache, 'file_bytes') or 0) / 1e6)} MB file "
        f"({fmt(num(cache, 'written_per_file'))}x)",
        fmt(r), "<= 2", None if r is None else r <= 2, "cache")

    for tasks, within, share, cores_max, rss_max, threads_max in (
            ("1000", "200", 99.5, 0.25, 50, 32), ("10000", "500", 99, 1, 200, 64)):
        per = find(rows, "periodic", tasks=tasks)
        on_time, cores, rss, threads = (num(per, f"within_{within}ms_pct"), num(per, "cores"),
                                        num(per, "rss_mb"), num(per, "threads"))
        ok = (None if None in (on_time, cores, rss, threads) else
              on_time >= share and cores <= cores_max and rss <= rss_max and threads <= threads_max)
        ratio = (None if None in (on_time, cores, rss, threads) else
                 min(on_time / share, cores_max / max(cores, 1e-9), rss_max / max(rss, 1e-9),
                     threads_max / max(threads, 1)))
        add(f"{int(tasks):,} periodic tasks (1 s, small answers), the worst of the four "
            "figures / its goal",
            f"{fmt(on_time, 2)}% of deadlines answered within {within} ms, {fmt(cores, 3)} cores "
            f"(server {fmt(num(per, 'server_cores'), 3)}), RSS {fmt(rss, 0)} MB, "
            f"{fmt(threads, 0)} threads",
            fmt(ratio), f">= {share}% within {within} ms, <= {cores_max} core, <= {rss_max} MB, "
            f"<= {threads_max} threads", ok, "periodic")

    burst = find(rows, "once_burst")
    threads, answers, tasks = num(burst, "threads"), num(burst, "answers"), num(burst, "tasks")
    failed = num(burst, "failed")
    ok = (None if None in (threads, answers, tasks, failed) else
          threads <= 64 and answers == tasks and failed == 0)
    add("1,000 concurrent once-tasks, peak threads / 64",
        f"{fmt(threads, 0)} threads at most, {fmt(answers, 0)} of {fmt(tasks, 0)} answered "
        f"({fmt(failed, 0)} failed) in {fmt(num(burst, 'seconds'), 2)} s, "
        f"{fmt(num(burst, 'cores'), 3)} cores (server {fmt(num(burst, 'server_cores'), 3)})",
        fmt(None if threads is None else threads / 64), "<= 64 threads, every answer whole", ok,
        "once")

    def median_of(side, key):
        values = sorted(num(row, key) for row in rows
                        if row.get("measure") == "decode_1k" and row.get("side") == side
                        and row.get("encoding") == "text" and num(row, key) is not None)
        return values[len(values) // 2] if values else None

    now, before = median_of("now", "lib_mbps"), median_of("before", "lib_mbps")
    if now is not None and before:
        speedup = now / before
        figures = (f"{fmt(now, 0)} MB/s now, {fmt(before, 0)} MB/s with the library of "
                   f"{baseline.get('_rev', 'the baseline')[:7]}, built and run in turn here")
    else:
        # Recorded figures, taken relative to the plain decoder so that
        # another machine compares alike.
        dec = find(rows, "decode", encoding="text", frame="1024")
        try:
            base_ratio = (float(baseline["text_1024_lib_mbps"]) /
                          float(baseline["text_1024_plain_mbps"]))
        except (KeyError, ValueError, ZeroDivisionError):
            base_ratio = None
        now_ratio = num(dec, "ratio")
        speedup = None if None in (now_ratio, base_ratio) else now_ratio / base_ratio
        figures = (f"{fmt(num(dec, 'lib_mbps'), 0)} MB/s now, "
                   f"{baseline.get('text_1024_lib_mbps', 'n/a')} MB/s recorded before (plain "
                   f"decoder {fmt(num(dec, 'plain_mbps'), 0)} now, "
                   f"{baseline.get('text_1024_plain_mbps', 'n/a')} then; compared relative to it)")
    add("1 KiB text frame decode, now / before", figures, fmt(speedup), ">= 5",
        None if speedup is None else speedup >= 5, "decode")
    return table


def details(rows):
    lines = []
    lines += ["### Throughput (bench_transport)", "",
              "| frames | part bytes | MiB | library MiB/s | CPU ms/MiB | libcurl MiB/s | "
              "CPU ms/MiB | libcurl + libdeflate MiB/s | ratio |",
              "|---|---|---|---|---|---|---|---|---|"]
    for row in rows:
        if row["measure"] == "transport":
            lines.append(
                f"| {row['encoding']} | {row['part']} | {row['mib']} | {fmt(num(row, 'lib_mibs'), 1)} "
                f"| {fmt(num(row, 'lib_cpu_ms_per_mib'))} | {fmt(num(row, 'curl_mibs'), 1)} "
                f"| {fmt(num(row, 'curl_cpu_ms_per_mib'))} "
                f"| {fmt(num(row, 'curl_libdeflate_mibs'), 1) if num(row, 'curl_libdeflate_mibs') else '-'} "
                f"| {fmt(num(row, 'ratio'))}{'' if row.get('ok') == '1' else ' (failed runs)'} |")
    wine = find(rows, "transport_wine")
    if wine:
        lines += ["", "| under Wine | part bytes | MiB | 32-bit DLL MiB/s | "
                  "plain WinInet + zlib MiB/s | ratio |", "|---|---|---|---|---|---|",
                  f"| gzip | {wine['part']} | {wine.get('mib', '')} | "
                  f"{fmt(num(wine, 'lib_mibs'), 1)} | {fmt(num(wine, 'plain_mibs'), 1)} | "
                  f"{fmt(num(wine, 'ratio'))}{'' if wine.get('ok') == '1' else ' (failed runs)'} |"]
    lines += ["", "### Small-command latency (bench_latency)", "",
              "| client | runs | median us | p99 us | median / libcurl | CPU us a command | "
              "server CPU us a command |", "|---|---|---|---|---|---|---|"]
    for row in rows:
        if row["measure"] == "latency":
            lines.append(f"| {row['kind']} | {row['runs']} | {fmt(num(row, 'median_us'), 1)} | "
                         f"{fmt(num(row, 'p99_us'), 1)} | {fmt(num(row, 'ratio'))} | "
                         f"{fmt(num(row, 'cpu_us'), 1)} | {fmt(num(row, 'server_cpu_us'), 1)} |")
    lines += ["", "### Periodic tasks (bench_periodic)", "",
              "| tasks | seconds | cores | server cores | RSS MB | KiB a task | KiB a task, created "
              "| threads | answers | failed | deadlines | within 200 ms | within 500 ms |",
              "|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
    for row in rows:
        if row["measure"] == "periodic":
            lines.append(f"| {row['tasks']} | {fmt(num(row, 'seconds'), 1)} | {fmt(num(row, 'cores'), 3)} "
                         f"| {fmt(num(row, 'server_cores'), 3)} "
                         f"| {fmt(num(row, 'rss_mb'), 1)} | {fmt(num(row, 'kib_per_task'), 1)} "
                         f"| {fmt(num(row, 'kib_per_created_task'), 1)} | {row['threads']} "
                         f"| {row['answers']} | {row['failed']} | {row.get('deadlines', '-')} "
                         f"| {fmt(num(row, 'within_200ms_pct'), 2)}% "
                         f"| {fmt(num(row, 'within_500ms_pct'), 2)}% |")
    cache = find(rows, "cache")
    if cache:
        lines += ["", "### Disk cache (bench_cache)", "",
                  "| measure | value |", "|---|---|",
                  f"| without a cache key | {fmt(num(cache, 'plain_s'), 4)} s |",
                  f"| with a cache key | {fmt(num(cache, 'keyed_s'), 4)} s |",
                  f"| written for one answer (write_bytes / wchar) | "
                  f"{fmt(num(cache, 'write_bytes') / 1e6, 3)} / {fmt(num(cache, 'wchar') / 1e6, 3)} MB |",
                  f"| cache file | {fmt(num(cache, 'file_bytes') / 1e6, 3)} MB |",
                  f"| cache hit / read(2) of the file | {fmt(num(cache, 'hit_us'), 0)} / "
                  f"{fmt(num(cache, 'read_us'), 0)} us = {fmt(num(cache, 'hit_ratio'), 1)}x |",
                  f"| written by the Release of a task holding a cached 10 MiB answer | "
                  f"{fmt((num(cache, 'release_written') or 0) / 1e6, 3)} MB |"]
    lines += ["", "### Frame decoding (bench_decode)", "",
              "| frames | bytes | library MB/s | plain (zlib) MB/s | ratio | plain (libdeflate) MB/s |",
              "|---|---|---|---|---|---|"]
    for row in rows:
        if row["measure"] == "decode":
            ld = num(row, "plain_libdeflate_mbps")
            lines.append(f"| {row['encoding']} | {row['frame']} | {fmt(num(row, 'lib_mbps'), 0)} | "
                         f"{fmt(num(row, 'plain_mbps'), 0)} | {fmt(num(row, 'ratio'), 3)} | "
                         f"{fmt(ld, 0) if ld else '-'} |")
    return lines


def plot(out, rows):
    gnuplot = shutil.which("gnuplot")
    if not gnuplot:
        return "gnuplot is not installed: no plot (scripts/install-deps.sh --bench)."
    with open(os.path.join(out, "throughput.dat"), "w", encoding="utf-8") as f:
        for encoding in ("gzip", "text"):
            f.write(f"# {encoding}: part bytes, library, libcurl\n")
            for row in rows:
                if row["measure"] == "transport" and row["encoding"] == encoding:
                    f.write(f"{row['part']} {row['lib_mibs']} {row['curl_mibs']}\n")
            f.write("\n\n")
    samples = {}
    path = os.path.join(out, "latency.samples")
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                kind, value = line.split()
                samples.setdefault(kind, []).append(float(value))
    kinds = [k for k in ("libcurl", "restarted", "new_task") if k in samples]
    with open(os.path.join(out, "latency.dat"), "w", encoding="utf-8") as f:
        for kind in kinds:
            values = sorted(samples[kind])
            f.write(f"# {kind}: microseconds, share of runs\n")
            for i, v in enumerate(values):
                f.write(f"{v} {(i + 1) / len(values)}\n")
            f.write("\n\n")
    labels = {"libcurl": "libcurl, reused easy handle", "restarted": "library, task restarted",
              "new_task": "library, new task each time"}
    latency_plots = ", ".join(
        f"'latency.dat' index {i} using 1:2 with lines lw 2 title '{labels[k]}'"
        for i, k in enumerate(kinds))
    script = f"""
set terminal pngcairo size 1200,500 font ',10' noenhanced
set output 'report.png'
set multiplot layout 1,2
set title 'Throughput by part size (32 MiB; 8 MiB below 16 KiB)'
set logscale x 2
set xlabel 'part bytes'
set ylabel 'MiB/s of answer data'
set key left top
plot 'throughput.dat' index 0 using 1:2 with linespoints lw 2 title 'gzip, library', \\
     'throughput.dat' index 0 using 1:3 with linespoints lw 2 dt 2 title 'gzip, libcurl + zlib', \\
     'throughput.dat' index 1 using 1:2 with linespoints lw 2 title 'text, library', \\
     'throughput.dat' index 1 using 1:3 with linespoints lw 2 dt 2 title 'text, libcurl'
unset logscale x
set title 'Small-command latency (share of runs done by)'
set logscale x 10
set xlabel 'microseconds'
set ylabel 'share of runs'
set key left top
set yrange [0:1]
{"plot " + latency_plots if latency_plots else "plot 0 title 'no samples'"}
unset multiplot
"""
    result = subprocess.run([gnuplot], input=script, text=True, cwd=out, capture_output=True)
    if result.returncode != 0:
        return "gnuplot failed: " + result.stderr.strip()
    return None


def main():
    out, baseline_path = sys.argv[1], sys.argv[2]
    rows = read_results(out)
    baseline = read_baseline(baseline_path)
    rev_file = os.path.join(out, "baseline-src", ".rev")
    if os.path.exists(rev_file):
        with open(rev_file, encoding="utf-8") as f:
            baseline["_rev"] = f.read().strip()
    plot_note = plot(out, rows)
    when = datetime.now(timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    setup = next((line for name in ("transport.txt",) if os.path.exists(os.path.join(out, name))
                  for line in open(os.path.join(out, name), encoding="utf-8")
                  if line.startswith("client on cores")), "").strip()
    lines = [f"# Benchmark report ({when})", "",
             f"Release build, {os.cpu_count()} cores; {setup}. Each ratio comes from one "
             "process, medians of the runs.", "",
             "| measure | figures | ratio | goal | |", "|---|---|---|---|---|"]
    table = goals(rows, baseline)
    for measure, figures, ratio, goal, ok, _ in table:
        lines.append(f"| {measure} | {figures} | {ratio} | {goal} | {ok} |")
    lines += [""]
    profiled, notes = [], []
    for measure, _, _, _, ok, key in table:
        path = os.path.join(out, f"profile-{key}.txt")
        if ok != "met" and os.path.exists(path) and key not in profiled:
            profiled.append(key)
            with open(path, encoding="utf-8", errors="replace") as f:
                top = [re.sub(r" {3,}", "  ", re.sub(r"\s+-\s+-\s*$", "", line.rstrip()))
                       for line in f]
            notes += [f"### {measure}", "", "```"] + top + ["```", ""]
    if plot_note:
        lines += [plot_note, ""]
    else:
        lines += ["![throughput and latency](report.png)", ""]
    lines += details(rows)
    if notes:
        lines += ["", "## Where the time goes, for the goals not met", "",
                  "perf samples (`bench/report --profile`) by process and library, then by "
                  "symbol; qkcmd-server is the server, in its own process. The throughput and "
                  "latency profiles run the library alone, without libcurl.", ""] + notes
    with open(os.path.join(out, "report.md"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    # Every goal row, with its ratio and verdict.
    print("\n".join(lines[:6 + len(table)]))


if __name__ == "__main__":
    main()
