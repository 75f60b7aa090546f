#!/usr/bin/env python3
"""The benchmark scripts: bench-compare's arithmetic (a row's medians from the
library's JSON, the per-round ratios, their median and spread, steal from
/proc/stat) and pairing rules, both scripts end to end against a stand-in
benchmark program, and run-benches naming every program that failed."""
import importlib.machinery
import importlib.util
import json
import os
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPTS = os.path.join(ROOT, "scripts")
DATA = os.path.join(ROOT, "tests", "scripts", "data")


def load_compare():
    loader = importlib.machinery.SourceFileLoader("bench_compare", os.path.join(SCRIPTS, "bench-compare"))
    spec = importlib.util.spec_from_loader("bench_compare", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


bc = load_compare()


def read(leaf):
    with open(os.path.join(DATA, leaf)) as f:
        return f.read()


class Arithmetic(unittest.TestCase):
    def test_a_rows_values_are_the_medians_of_its_repetitions_and_skip_the_aggregates(self):
        doc = json.loads(read("benchmark-out.json"))
        values, unit, error = bc.row_values(doc, "BM_FanoutRelay/clients:1/rate:1000/iterations:1/real_time")
        self.assertIsNone(error)
        self.assertEqual(unit, "ms")
        # A row timed by the wall clock has no CPU time of its own to compare.
        self.assertEqual(values, {"real_time": 311.0, "p50_us": 41.0, "p99_us": 800.0, "cpu_ns_per_msg": 31121.5,
                                  "msgs_per_s": 1032.75, "rss_mb": 29.25})
        values, unit, error = bc.row_values(doc, "BM_Plain_Decode")
        self.assertEqual((values, unit), ({"real_time": 136.25, "cpu_time": 136.0, "bytes_per_second": 4.5e8}, "us"))
        self.assertEqual(bc.row_values(doc, "BM_SecurityUpdatePumpAgainstPlainClient/1000/iterations:3/real_time")[2],
                         "the feed did not get online")
        self.assertEqual(bc.row_values(doc, "BM_Missing")[2], "no row in the results")

    def test_ratios_per_round_give_the_median_and_spread(self):
        pair = bc.Pair("rows", "BM_Ours", "BM_Plain")
        pair.rounds = [({"real_time": 30.0, "p50_us": 6.0, "only_ours": 1.0}, {"real_time": 10.0, "p50_us": 2.0}),
                       "exit 134 (see round2.log)",
                       ({"real_time": 20.0, "p50_us": 3.0}, {"real_time": 10.0, "p50_us": 2.0}),
                       ({"real_time": 44.0, "p50_us": 5.0}, {"real_time": 11.0, "p50_us": 0.0})]
        lines = {line[0]: line[1:] for line in bc.summarise(pair)}
        self.assertEqual(list(lines), ["real_time", "p50_us"])
        self.assertEqual(lines["real_time"], (30.0, 10.0, 3.0, 2.0, 4.0, 3))
        # A baseline of 0 gives no ratio; its side still counts in the median.
        self.assertEqual(lines["p50_us"], (5.0, 2.0, 2.25, 1.5, 3.0, 2))

    def test_counters_of_one_row_pair_by_the_rule(self):
        rule = bc.read_rules("bench_x counters cached_(.*) relayed_\\1\n", "bench_x")
        pair = bc.Pair("counters", "BM_Q", "BM_Q", rule)
        row = {"real_time": 9.0, "cached_p50_us": 2.0, "relayed_p50_us": 8.0, "cached_parts": 3.0, "p50_share": 0.25}
        pair.rounds = [(row, row)]
        self.assertEqual(bc.summarise(pair), [("cached_p50_us : relayed_p50_us", 2.0, 8.0, 0.25, 0.25, 0.25, 1)])

    def test_steal_is_the_eighth_number_over_the_first_eight(self):
        before, after = bc.cpu_ticks(read("proc-stat-before.txt")), bc.cpu_ticks(read("proc-stat-after.txt"))
        self.assertEqual(bc.steal_between(before, after, ["cpu"]), (60, 1670))
        self.assertEqual(bc.steal_between(before, after, ["cpu0", "cpu1"]), (60, 1670))
        self.assertEqual(bc.steal_between(before, after, ["cpu1"]), (0, 755))
        self.assertEqual(bc.parse_cpus("8-11,13"), {8, 9, 10, 11, 13})
        self.assertEqual(bc.cpu_ranges({13, 8, 9, 10, 11}), "8-11,13")


class Pairing(unittest.TestCase):
    FANOUT = [f"BM_Fanout{side}/clients:{c}/rate:{r}/iterations:1/real_time"
              for r in (1000, 10000) for c in (1, 10, 100) for side in ("Relay", "Gateway")]
    OTHERS = ["BM_LoginToFirstQuoteDirect/real_time", "BM_LoginToFirstQuoteGateway/real_time"]

    def test_every_rule_of_the_pairs_file_reads_and_the_gateways_pair_with_their_relays(self):
        text = read(os.path.join("..", "..", "..", "bench", "pairs.txt"))
        programs = {line.split()[0] for line in text.splitlines() if line.strip() and not line.startswith("#")}
        for program in programs:
            self.assertTrue(bc.read_rules(text, program), program)
        rules = bc.read_rules(text, "bench_gateway")
        every = self.FANOUT + self.OTHERS
        pairs, alone = bc.make_pairs(rules, every, [n for n in every if "Fanout" in n])
        self.assertEqual(alone, [])
        self.assertEqual([(p.ours, p.baseline) for p in pairs],
                         [(g, g.replace("Gateway", "Relay")) for g in self.FANOUT if "Gateway" in g])
        routing = [f"BM_Routing{side}/addresses:{n}/clients:{c}/rate:{r}/iterations:1/real_time"
                   for n, c, r in ((1000, 20, 0), (20000, 100, 400000)) for side in ("Router", "Gateway")]
        pairs, alone = bc.make_pairs(rules, every + routing, [n for n in routing if "Gateway" in n])
        self.assertEqual(alone, [])
        self.assertEqual([(p.ours, p.baseline) for p in pairs],
                         [(g, g.replace("Gateway", "Router")) for g in routing if "Gateway" in g])
        # A filter that selects only the baseline still brings its pair.
        pairs, _ = bc.make_pairs(rules, every, ["BM_LoginToFirstQuoteDirect/real_time"])
        self.assertEqual([(p.ours, p.baseline) for p in pairs], [(self.OTHERS[1], self.OTHERS[0])])

    def test_an_exact_filter_escapes_the_names(self):
        self.assertEqual(bc.gb_exact(["BM_Flat_Scan<Q5, false>/pos:0", "BM_Link/64/min_warmup_time:0.500"]),
                         r"^(BM_Flat_Scan<Q5, false>/pos:0|BM_Link/64/min_warmup_time:0\.500)$")


class EndToEnd(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(dir=os.environ.get("WYV_TEST_TMP"))
        self.build = os.path.join(self.dir, "build")
        os.makedirs(os.path.join(self.build, "bin"))
        self.log = os.path.join(self.dir, "runs.log")
        self.env = dict(os.environ, FAKE_BENCH_LOG=self.log)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def program(self, name):
        shutil.copy(os.path.join(DATA, "fake_bench.py"), os.path.join(self.build, "bin", name))

    def runs(self):
        with open(self.log) as f:
            return [line.split()[1] for line in f if "list_tests" not in line]

    def test_compare_interleaves_the_rounds_and_names_a_side_that_aborted(self):
        self.program("fake_bench")
        with open(os.path.join(self.dir, "pairs.txt"), "w") as f:
            f.write("fake_bench rows BM_Ours(/.*) BM_Plain\\1\n")
        out = os.path.join(self.dir, "results")
        done = subprocess.run([os.path.join(SCRIPTS, "bench-compare"), self.build, "fake_bench", "--rounds", "3",
                               "--filter", "Ours", "--pairs", os.path.join(self.dir, "pairs.txt"), "--out", out],
                              env=dict(self.env, FAKE_BENCH_ABORT="BM_Plain/real_time:2"),
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertIn("failed: BM_Plain/real_time: exit 134", done.stderr)
        # The side that goes first alternates; the aborted round ends there.
        filters = ["--benchmark_filter=^(BM_Ours/real_time)$", "--benchmark_filter=^(BM_Plain/real_time)$"]
        self.assertEqual(self.runs(), [filters[0], filters[1], filters[1], filters[0], filters[1]])
        table = {tuple(line.split()[:2]): line.split()[2:] for line in done.stdout.splitlines()}
        # Rounds 1 and 3: ours 30 then 20 against 10; p50 6 then 3 against 2.
        self.assertEqual(table[("BM_Ours", "real_time")], ["(ms)", "25", "10", "2.500", "2.000-3.000", "2"])
        self.assertEqual(table[("BM_Ours", "p50_us")], ["4.5", "2", "2.250", "1.500-3.000", "2"])
        self.assertEqual(table[("BM_Ours", "skipped")][-1], "1x")
        self.assertIn("steal over the run: ", done.stdout)
        self.assertEqual(len([f for f in os.listdir(out) if f.endswith(".json")]), 4)

    def test_run_benches_writes_each_programs_json_and_names_every_failure(self):
        for name in ("fake_abort", "fake_bench", "fake_abort_too"):
            self.program(name)
        with open(os.path.join(self.build, "benches.txt"), "w") as f:
            f.write("fake_abort\nfake_bench\nfake_abort_too\n")
        out = os.path.join(self.dir, "results")
        done = subprocess.run([os.path.join(SCRIPTS, "run-benches"), self.build, out], env=self.env,
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertIn("failed: fake_abort (exit 134) fake_abort_too (exit 134)", done.stderr)
        with open(os.path.join(out, "fake_bench.json")) as f:
            rows = json.load(f)["benchmarks"]
        self.assertEqual(sorted({r["name"] for r in rows}), ["BM_Alone", "BM_Ours/real_time", "BM_Plain/real_time"])
        self.assertEqual(len(rows), 9)  # three repetitions each


if __name__ == "__main__":
    unittest.main()
