#!/usr/bin/env python3
"""Every record the built zv3840 prints with --json, in success and in each kind of failure,
checked against cli/zv3840-records.schema.json with the packaged validator (python3-jsonschema).

Runs the program as a job runner does: on the simulated bus (state files shape the devices) and
over the serial emulator on a pseudo-terminal, with signals and a full disk where those are the
failure. Exits 1 on the first scenario that fails, naming it."""

import argparse
import json
import os
import resource
import signal
import subprocess
import sys
import tempfile
import threading
import time

import jsonschema

ARGS = None
VALIDATOR = None
FAILURES = []
CHECKED = {"records": 0, "codes": set(), "commands": set(), "frames": 0,
           "frame_failures": set()}
LOCK = threading.Lock()


def fail(name, text):
    with LOCK:
        FAILURES.append(f"{name}: {text}")


def private(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o600)
    return path


def environment(extra=None):
    env = {k: v for k, v in os.environ.items() if k not in ("ZV3840_ADAPTER", "ZV3840_KEY")}
    env.update(extra or {})
    return env


def check(name, process_out, status, expected_status, codes=(), results=None):
    """Validates every line, and that the run ended as expected."""
    records = []
    for line in process_out.splitlines():
        try:
            record = json.loads(line)
        except json.JSONDecodeError as e:
            fail(name, f"not a JSON line: {line!r} ({e})")
            continue
        errors = sorted(VALIDATOR.iter_errors(record), key=lambda e: list(e.path))
        for error in errors:
            fail(name, f"{error.message} at {list(error.absolute_path)} in {line}")
        records.append(record)
    with LOCK:
        CHECKED["records"] += len(records)
        for r in records:
            if r.get("record") == "frame":
                CHECKED["frames"] += 1
                CHECKED["frame_failures"].update(f.get("code") for f in r.get("failures", []))
                continue
            CHECKED["commands"].add(r.get("command"))
            if r.get("error"):
                CHECKED["codes"].add(r["error"]["code"])
    if status != expected_status:
        fail(name, f"exit {status}, expected {expected_status}; stdout {process_out!r}")
    seen = {r["error"]["code"] for r in records if r.get("error")}
    for code in codes:
        if code not in seen:
            fail(name, f"no record with error code {code!r}; codes {sorted(seen)}")
    finals = [r for r in records if r.get("record") == "result"]
    if results is not None and len(finals) != results:
        fail(name, f"{len(finals)} result records, expected {results}")
    if not finals:
        fail(name, "no result record")
    return records


def run(name, args, expected_status, codes=(), results=None, env=None, stdin=None,
        preexec=None):
    start = time.monotonic()
    process = subprocess.run([ARGS.zv3840, "--json"] + args, capture_output=True, text=True,
                             env=environment(env), input=stdin, timeout=240,
                             preexec_fn=preexec)
    if os.environ.get("RECORDS_TIMING"):
        print(f"{time.monotonic() - start:6.2f} s  {name}", flush=True)
    return check(name, process.stdout, process.returncode, expected_status, codes, results)


def sim(state, *args, devices=None):
    out = ["--adapter", "sim", "--sim-state", state]
    if devices is not None:
        out += ["--sim-devices", str(devices)]
    return out + list(args)


def interrupted_run(name, args, trace, expected_results, codes):
    """Starts a long run and sends SIGINT once the trace shows a programming pulse."""
    process = subprocess.Popen([ARGS.zv3840, "--json", "--trace", trace] + args,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               env=environment())
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline and process.poll() is None:
        if os.path.exists(trace) and "SWITCH 1" in open(trace).read():
            break
        time.sleep(0.05)
    process.send_signal(signal.SIGINT)
    out, _ = process.communicate(timeout=120)
    check(name, out, process.returncode, 130, codes, expected_results)


def spoiled(lines, where, op, value, nth=0):
    """The trace with the nth step of op at or after line where given another value."""
    out = list(lines)
    for i in range(where, len(out)):
        if out[i].split()[1:2] == [op]:
            if nth == 0:
                out[i] = f"{out[i].split()[0]} {op} {value}"
                return out
            nth -= 1
    raise ValueError(f"no {op} after line {where}")


def line_of(lines, step, nth=0):
    """The index of the nth line whose step is step ("W F0")."""
    for i, line in enumerate(lines):
        if line.split(None, 1)[1:] == [step]:
            if nth == 0:
                return i
            nth -= 1
    raise ValueError(f"no {step!r}")


def later_copies(lines):
    """The trace again and again, each copy's times moved on past the one before, as a long
    production log is."""
    times = [float(line.split()[0]) for line in lines]
    period = max(times) + 1.0
    copy = 0
    while True:
        chunk = []
        for t, line in zip(times, lines):
            chunk.append(f"{t + copy * period:.3f} {line.split(None, 1)[1]}\n")
        yield "".join(chunk).encode()
        copy += 1


def interrupted_decode(name, args, lines, gone=None):
    """decode reading a trace that keeps coming on standard input, stopped by SIGINT once some
    of it was read: it stops at the next frame."""
    process = subprocess.Popen([ARGS.zv3840, "--json"] + args, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               env=environment(), bufsize=0)

    def feed():
        sent = 0
        signalled = False
        try:
            for chunk in later_copies(lines):
                process.stdin.write(chunk)
                sent += len(chunk)
                if sent > 1 << 20 and not signalled:
                    signalled = True
                    process.send_signal(signal.SIGINT)
        except OSError:
            pass  # it stopped reading, as it should
    feeder = threading.Thread(target=feed)
    feeder.start()
    out = process.stdout.read()  # up to its end: the trace keeps coming until then
    status = process.wait(timeout=120)
    feeder.join()
    try:
        process.stdin.close()
    except OSError:
        pass
    records = check(name, out.decode(), status, 130, ["interrupted"], 1)
    if gone and os.path.exists(gone):
        fail(name, f"{gone} was written by a stopped run")
    return records


class Emulator:
    """zv3840-serial-emu on a pseudo-terminal of its own."""

    def __init__(self, *options):
        self.process = subprocess.Popen([ARGS.emulator] + list(options), stdout=subprocess.PIPE,
                                        text=True)
        self.port = self.process.stdout.readline().strip()

    def adapter(self):
        return f"serial:{self.port},pulse=none"

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


def main():
    global ARGS, VALIDATOR
    parser = argparse.ArgumentParser()
    parser.add_argument("--zv3840", required=True)
    parser.add_argument("--emulator", required=True)
    parser.add_argument("--schema", required=True)
    ARGS = parser.parse_args()
    with open(ARGS.schema) as f:
        schema = json.load(f)
    jsonschema.Draft7Validator.check_schema(schema)
    VALIDATOR = jsonschema.Draft7Validator(schema)

    with tempfile.TemporaryDirectory() as tmp:
        def path(name):
            return os.path.join(tmp, name)

        # A data file to program from: the fresh device's own OTP with its bytes cleared.
        run("save otp", sim(path("seed.json"), "save", "otp", path("fresh.otp")), 0)
        with open(path("fresh.otp")) as f:
            seed = f.read().replace("=FF", "=5A")
        with open(path("seed.otp"), "w") as f:
            f.write(seed)
        master = private(path("master"), "00112233445566778899AABBCCDDEEFF" * 2 + "\n")
        with open(path("ids.txt"), "w") as f:
            f.write("DEABCDEF12345609\nBD11223344556609\n")

        # Groups of runs on their own devices; each group in order, the groups side by side, as
        # the bus waits (23 s for an OTP programming) are real time.
        def otp():
            run("program otp", sim(path("otp.json"), "program", "otp", path("seed.otp"),
                                   "--yes"), 0)

        def stopped():
            interrupted_run("a signal during the first of three devices",
                            sim(path("three.json"), "--all-devices", "program", "otp",
                                path("seed.otp"), "--yes", devices=3),
                            path("stop.trace"), 3, ["interrupted", "not reached"])

        def memory():
            state = path("memory.json")
            run("read-id", sim(state, "read-id"), 0)
            for area in ("otp", "eeprom", "status"):
                run(f"read {area}", sim(state, "read", area), 0)
            run("save eeprom", sim(state, "save", "eeprom", path("one.eep")), 0)
            run("write eeprom", sim(state, "write", "eeprom", path("one.eep")), 0)
            run("compare", sim(state, "compare", "eeprom", path("one.eep")), 0)
            run("wrong kind of file", sim(state, "compare", "otp", path("one.eep")), 2,
                ["bad input file"])
            run("compare differs", sim(state, "compare", "otp", path("seed.otp")), 1,
                ["compare differs"])
            run("status-write", sim(state, "status-write", "0x01", "0x5A", "--yes"), 0)
            run("not written", sim(state, "status-write", "01", "FF", "--yes"), 1,
                ["not written"])
            run("protect", sim(state, "protect", "page2", "--yes"), 0)

        def keys():
            state = path("key.json")
            made = run("program-key", sim(state, "program-key", "--yes", "--keys-out",
                                          path("keys.txt")), 0)
            if len([r for r in made if r["record"] == "key_half"]) != 4:
                fail("program-key", "not four key_half records")
            key = next((r["key"] for r in made if r["record"] == "result"), "0" * 32)
            key_file = private(path("key"), key + "\n")
            run("auth --key-file", sim(state, "auth", "--key-file", key_file), 0)
            run("auth --key -", sim(state, "auth", "--key", "-"), 0, stdin=key + "\n")
            run("authentication failed", sim(state, "auth", "--random"), 1,
                ["authentication failed"], env={"ZV3840_KEY": "0" * 32})
            run("key locked", sim(state, "program-key", "--yes"), 1, ["key locked"])
            os.chmod(private(path("open"), key), 0o644)
            run("key file others can read", sim(state, "auth", "--key-file", path("open")), 2,
                ["bad input file"])

        def two():
            state = path("two.json")

            def on_two(*args):
                return sim(state, *args, devices=2)
            run("search", on_two("search"), 0, results=2)
            run("several devices", on_two("protect", "page0", "--yes"), 2,
                ["several devices"])
            run("unexpected device count",
                on_two("--all-devices", "--expect", "3", "protect", "page0", "--yes"), 1,
                ["unexpected device count"], results=2)
            run("unexpected device ids",
                on_two("--all-devices", "--expect-ids", path("ids.txt"), "protect", "page0",
                    "--yes"), 1, ["unexpected device ids"], results=2)
            run("crc mismatch: two devices answer Read ROM", on_two("read-id"), 1,
                ["crc mismatch"])
            run("rom id unknown", on_two("compare", "otp", path("{rom_id}.otp")), 1,
                ["rom id unknown"])
            run("program-key --master-file",
                on_two("--all-devices", "program-key", "--yes", "--master-file", master), 0,
                results=2)
            run("auth --master-file", on_two("--all-devices", "auth", "--master-file", master),
                0, results=2)

        def unverified():
            run("key unverified", sim(path("half.json"), "program-key", "--halves", "k1",
                                      "--yes"), 1, ["key unverified"])

        def unrecorded():
            def full_disk():
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (0, resource.RLIM_INFINITY))
            private(path("full.txt"), "")
            # No state file: it could not be saved either.
            run("key not recorded",
                ["--adapter", "sim", "--sim-devices", "3", "--all-devices", "program-key",
                 "--yes", "--keys-out", path("full.txt")], 4,
                ["key not recorded", "not reached"], results=3, preexec=full_disk)

        def decode():
            """decode's frames and its result, from traces of real runs (searches, reads,
            writes with their pulses, key programming, a Read ROM two devices answer) and of
            those traces spoiled where a line would go wrong; then each way it fails."""
            one, two = path("decode1.json"), path("decode2.json")
            traced = {}

            def traced_run(name, state, *args, status=0, devices=None):
                trace = path(f"{name}.trace")
                run(f"trace of {name}", sim(state, "--trace", trace, *args, devices=devices),
                    status)
                with open(trace) as f:
                    traced[name] = f.read().splitlines()

            traced_run("search", two, "search", devices=2)
            traced_run("read-id", two, "read-id", status=1, devices=2)
            traced_run("read", one, "read", "otp")
            run("save for decode", sim(one, "save", "eeprom", path("decode.eep")), 0)
            traced_run("write", one, "write", "eeprom", path("decode.eep"))
            traced_run("status", one, "status-write", "02", "5A", "--yes")
            traced_run("protect", one, "protect", "page1", "--yes")
            traced_run("key", one, "program-key", "--yes")

            read, write, search = traced["read"], traced["write"], traced["search"]
            spoilt = {
                "frame crc": spoiled(read, line_of(read, "W C3"), "R", "00"),
                "data crc": spoiled(read, len(read) - 1, "R", "00"),
                "unknown command": spoiled(read, line_of(read, "W C3"), "W", "12"),
                "read-back": spoiled(write, line_of(write, "W 0E"), "R", "00", nth=1),
                "device left": spoiled(spoiled(search, line_of(search, "W F0", 1), "RBIT", "1",
                                               nth=8), line_of(search, "W F0", 1), "RBIT", "1",
                                       nth=9),
                "lines left out": read[:3] + ["not a trace line"] + read[3:],
                "frame cut short": read[:len(read) // 2],
            }
            for name, lines in spoilt.items():
                traced[f"spoiled: {name}"] = lines
            for name, lines in traced.items():
                trace = path(f"decode {name}.trace".replace(":", ""))
                with open(trace, "w") as f:
                    f.write("\n".join(lines) + "\n")
                for steps in ([], ["--steps"]):
                    records = run(f"decode {name} {' '.join(steps)}", ["decode", trace] + steps, 0,
                                  results=1)
                    if len(records) < 2:
                        fail(f"decode {name}", "no frame record")
            seen = CHECKED["frame_failures"]
            for code in ("rom id crc", "frame crc", "data crc", "unknown command", "read-back",
                         "device left"):
                if code not in seen:
                    fail("decode of spoiled traces", f"no frame with failure {code!r}")
            run("decode from standard input", ["decode", "-"], 0, results=1,
                stdin="\n".join(read) + "\n")

            trace = path("decode read.trace")
            run("decode --vcd", ["decode", "--vcd", path("bus.vcd"), trace], 0, results=1)
            run("decode of no file", ["decode", path("none.trace")], 2, ["bad input file"], 1)
            run("decode of a folder", ["decode", tmp], 2, ["bad input file"], 1)
            run("decode --vcd of no file", ["decode", "--vcd", path("n.vcd"), path("none.trace")],
                2, ["bad input file"], 1)
            run("decode --vcd over a file", ["decode", "--vcd", path("bus.vcd"), trace], 2,
                ["bad input file"], 1)
            run("decode --vcd onto the trace", ["--yes", "decode", "--vcd", trace, trace], 2,
                ["usage"], 1)
            run("decode --vcd with --steps", ["decode", "--steps", "--vcd", path("s.vcd"), trace],
                2, ["usage"], 1)
            run("decode --vcd nowhere", ["decode", "--vcd", path("no/dir/x.vcd"), trace], 2,
                ["file error"], 1)
            run("decode without a trace", ["decode"], 2, ["usage"], 1)
            interrupted_decode("decode stopped by a signal", ["decode", "-"], read)
            interrupted_decode("decode --vcd stopped by a signal",
                               ["decode", "--vcd", path("stopped.vcd"), "-"], read,
                               gone=path("stopped.vcd"))

        def guarded(group):
            try:
                group()
            except Exception as e:  # a broken scenario fails the test, not just its thread
                fail(group.__name__, repr(e))

        groups = [threading.Thread(target=guarded, args=(g,))
                  for g in (otp, stopped, memory, keys, two, unverified, unrecorded, decode)]
        for g in groups:
            g.start()

        # ---- what fails before the bus, and the adapters that fail ----
        run("derive-key", ["derive-key", "--master-file", master, "DEABCDEF12345609"], 0)
        run("usage", ["--bogus", "search"], 2, ["usage"])
        run("unknown command", ["--adapter", "sim", "frobnicate"], 2, ["usage"])
        run("not confirmed", sim(path("fresh.json"), "protect", "page0"), 2, ["not confirmed"])
        run("invalid rom id", sim(path("fresh.json"), "--device", "DEABCDEF12345608", "read",
                                  "status"), 2, ["invalid rom id"])
        run("bad input file", sim(path("fresh.json"), "program", "otp", path("none.otp"),
                                  "--yes"), 2, ["bad input file"])
        run("file error", sim(path("fresh.json"), "--trace", path("no/such/dir/t"), "read",
                              "status"), 2, ["file error"])
        run("no adapter", ["--adapter", "serial:/nonexistent/port", "read", "status"], 3,
            ["no adapter"])
        run("no device", sim(path("empty.json"), "--all-devices", "read", "status", devices=0),
            1, ["no device"])
        emulator = Emulator("--devices", "1", "--exit-after", "400")
        try:
            run("adapter error", ["--adapter", emulator.adapter(), "read", "otp"], 3,
                ["adapter error"])
        finally:
            emulator.close()

        for g in groups:
            g.join()

    if FAILURES:
        print("\n".join(FAILURES))
        return 1
    print(f"{CHECKED['records']} records valid ({CHECKED['frames']} decoded frames); commands "
          f"{sorted(map(str, CHECKED['commands']))}; error codes {sorted(CHECKED['codes'])}; "
          f"frame failures {sorted(CHECKED['frame_failures'])}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
