#!/usr/bin/env python3
"""What a station's Prometheus gets: the built zorvctl monitor and ZorvApp (offscreen) on an
emulated scenario are scraped in both formats, the text format goes through `promtool check
metrics`, and the files of packaging/prometheus (alert rules and their unit tests, the scrape
configuration, the Grafana dashboard) are checked with promtool against the names served.

Usage: station_metrics_test.py ZORVCTL ZORVAPP PACKAGING_PROMETHEUS_FOLDER
Real time: the emulated cards run on the library's real clock, so each program runs a few
seconds. Prints "N passed, N failed" at the end; exits 1 on a failure."""

import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

results = {"passed": 0, "failed": 0}


def check(condition, what, detail=""):
    if condition:
        results["passed"] += 1
        print(f"ok: {what}")
    else:
        results["failed"] += 1
        print(f"FAILED: {what}\n{detail}".rstrip())


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def scrape(port, accept=None, deadline_s=15):
    """The answer to GET /metrics once the program serves, or None."""
    request = urllib.request.Request(f"http://127.0.0.1:{port}/metrics")
    if accept:
        request.add_header("Accept", accept)
    end = time.monotonic() + deadline_s
    while time.monotonic() < end:
        try:
            with urllib.request.urlopen(request, timeout=3) as answer:
                return answer.headers.get("Content-Type"), answer.read().decode()
        except (urllib.error.URLError, ConnectionError, socket.timeout):
            time.sleep(0.2)
    return None


def served_names(text):
    """Every family the text format announces (a value not read has no sample, but its family
    is always there) and every sample's name."""
    names = set()
    for line in text.splitlines():
        if line.startswith("# TYPE "):
            names.add(line.split(" ")[2])
        elif line and not line.startswith("#"):
            names.add(line.split("{")[0].split(" ")[0])
    return names


def promtool(*arguments, stdin=None):
    run = subprocess.run(["promtool", *arguments], input=stdin, capture_output=True, text=True)
    return run.returncode, run.stdout + run.stderr


def wait_for_lock(port, deadline_s=20):
    """The text once card 1 reads LOCK with its slow values read and its Es/No alarm (whose
    time starts from the first Es/No read while locked) raised, else the last text."""
    end = time.monotonic() + deadline_s
    text = ""
    while time.monotonic() < end:
        answer = scrape(port, deadline_s=5)
        if answer:
            text = answer[1]
            if ('zorv_lock_state{card="1",state="LOCK"} 1' in text
                    and "zorv_es_no_decibels{" in text
                    and 'zorv_alarm_active{card="1",alarm="es_no_low"} 1' in text):
                return text
        time.sleep(0.5)
    return text


def check_program(name, command, environment, folder):
    port = free_port()
    program = subprocess.Popen(command + ["--metrics", f"127.0.0.1:{port}"], cwd=folder,
                               env=environment, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)
    try:
        text = wait_for_lock(port)
        check("zorv_card_info{" in text and 'emulated="true"' in text,
              f"{name}: serves the cards, marked emulated", text)
        check('zorv_lock_state{card="1",state="LOCK"} 1' in text,
              f"{name}: card 1 locks on the scenario", text)
        # The setup file's alarms, kept in ZORVCFG.CFG: Es/No is always below 40 dB.
        check('zorv_alarm_active{card="1",alarm="es_no_low"} 1' in text
              and 'zorv_alarm_active{card="1",alarm="lock_lost"} 0' in text
              and 'zorv_alarm_active{card="2"' not in text,
              f"{name}: serves the alarms set, raised or not", text)
        answer = scrape(port)
        check(answer is not None and answer[0] == "text/plain; version=0.0.4; charset=utf-8",
              f"{name}: the text format 0.0.4 to a scraper that does not ask for OpenMetrics",
              str(answer and answer[0]))
        code, output = promtool("check", "metrics", stdin=answer[1] if answer else "")
        check(code == 0, f"{name}: promtool check metrics", output)
        open_metrics = scrape(port, "application/openmetrics-text;version=1.0.0,text/plain;q=0.5")
        check(open_metrics is not None
              and open_metrics[0].startswith("application/openmetrics-text")
              and open_metrics[1].endswith("# EOF\n"),
              f"{name}: OpenMetrics to a scraper that asks for it")
        return served_names(answer[1] if answer else "")
    finally:
        program.terminate()
        try:
            program.wait(timeout=15)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()


def expressions_of_dashboard(dashboard):
    for panel in dashboard.get("panels", []):
        for target in panel.get("targets", []):
            if target.get("expr"):
                yield panel.get("title", "?"), target["expr"]
        yield from expressions_of_dashboard(panel)


def check_packaging(folder, served, scratch):
    rules = os.path.join(folder, "zorv-alerts.yml")
    code, output = promtool("check", "rules", rules)
    check(code == 0, "promtool check rules zorv-alerts.yml", output)
    tests = os.path.join(folder, "zorv-alerts-test.yml")
    code, output = promtool("test", "rules", tests)
    check(code == 0, "promtool test rules zorv-alerts-test.yml", output)
    # promtool evaluates every group at the tests' evaluation_interval, whatever the group's
    # own, and the series model the example's scrape: the timings the tests prove hold only
    # where these agree.
    with open(rules) as file:
        group_intervals = re.findall(r"^    interval: (\S+)", file.read(), re.MULTILINE)
    with open(tests) as file:
        test_interval = re.findall(r"^evaluation_interval: (\S+)", file.read(), re.MULTILINE)
    check(group_intervals == ["1s"] and test_interval == ["1s"],
          "the rule group is evaluated every second, as its tests are",
          f"group {group_intervals}, tests {test_interval}")
    with open(os.path.join(folder, "prometheus.yml")) as file:
        job = re.search(r"- job_name: zorv\n((?:    .*\n)+)", file.read())
    scrape = re.findall(r"^    scrape_interval: (\S+)", job.group(1) if job else "", re.MULTILINE)
    check(scrape == ["2s"],
          "prometheus.yml scrapes the job zorv every 2 s, as the lock tests do", str(scrape))
    # The example configuration names its rule file beside it.
    config = os.path.join(scratch, "prometheus.yml")
    shutil.copy(os.path.join(folder, "prometheus.yml"), config)
    shutil.copy(rules, scratch)
    code, output = promtool("check", "config", config)
    check(code == 0, "promtool check config prometheus.yml", output)

    with open(rules) as file:
        rule_names = set(re.findall(r"\bzorv_[a-z_]+", file.read()))
    check(rule_names <= served, "the alert rules name only served metrics",
          str(rule_names - served))

    try:
        with open(os.path.join(folder, "zorv-dashboard.json")) as file:
            dashboard = json.load(file)
    except (OSError, json.JSONDecodeError) as error:
        check(False, "the Grafana dashboard is JSON", str(error))
        return
    check(True, "the Grafana dashboard is JSON")
    queries = list(expressions_of_dashboard(dashboard))
    check(len(queries) > 0, "the dashboard has queries")
    # promtool parses each query as a recording rule's expression.
    recording = os.path.join(scratch, "dashboard-queries.yml")
    with open(recording, "w") as file:
        file.write("groups:\n  - name: dashboard\n    rules:\n")
        for index, (_, expr) in enumerate(queries):
            file.write(f"      - record: dashboard:query_{index}\n"
                       f"        expr: {json.dumps(expr.replace('$card', '1'))}\n")
    code, output = promtool("check", "rules", recording)
    check(code == 0, "promtool parses every dashboard query", output)
    for title, expr in queries:
        names = set(re.findall(r"\bzorv_[a-z_]+", expr))
        check(names <= served, f"dashboard panel {title!r} queries served metrics",
              f"{expr}: {names - served}")


def main():
    zorvctl, zorvapp, packaging = sys.argv[1:4]
    if shutil.which("promtool") is None:
        print("FAILED: promtool is not installed (Debian's prometheus package)")
        return 1
    scratch = tempfile.mkdtemp(prefix="zorv_station_")
    try:
        environment = dict(os.environ, XDG_RUNTIME_DIR=scratch, TMP=scratch,
                           QT_QPA_PLATFORM="offscreen", ZORV_EMULATE_FRESH="")
        scenario = os.path.join(scratch, "station.scenario")
        with open(scenario, "w", newline="") as file:
            file.write("[Bus]\r\nCards=2\r\n[Card0]\r\nSignalSchedule=on 1000\r\n")
        with open(os.path.join(scratch, "PASS.ZORV"), "w", newline="") as file:
            file.write("[BITSYNC_0]\r\nModel=KELT_20\r\nBitRate=1024000\r\n"
                       "[ALARMS_0]\r\nLockLost=YES\r\nLockLostSeconds=10\r\nEsNoLow=YES\r\n"
                       "EsNoBelowDb=40\r\nEsNoLowSeconds=0\r\n")
        load = subprocess.run([zorvctl, "--emulate", scenario, "load", "PASS.ZORV"], cwd=scratch,
                              env=environment, capture_output=True, text=True)
        check(load.returncode == 0, "zorvctl load programs the emulated card", load.stderr)
        served = check_program("zorvctl monitor",
                               [zorvctl, "--emulate", scenario, "monitor", "--seconds", "60"],
                               environment, scratch)
        served |= check_program("ZorvApp", [zorvapp, "--emulate", scenario, "--open", "1"],
                                environment, scratch)
        check_packaging(packaging, served, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"{results['passed']} passed, {results['failed']} failed")
    return 1 if results["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
