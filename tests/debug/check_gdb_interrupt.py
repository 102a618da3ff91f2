#!/usr/bin/env python3
"""The debugger's Ctrl-C against a chip image on the simulated board, over a raw
connection as gdb sends it: the firmware continued and interrupted at several moments of
its start-up (blocks that drive the panel, code translated for the first time) each gets
its stop reply T02; a core that can never go on (interrupts masked in a wait, a sleep
nothing wakes) gets its stop reply when it halts, and a Ctrl-C after that changes nothing.
The goal is a reply within 100 ms of wall time: the median must meet it, and the slowest
(on a loaded machine) be within 250 ms. Every wait is bounded.
Usage: check_gdb_interrupt.py SIMULATOR FIRMWARE.elf TEST-IMAGES-DIR SCRATCH_DIR"""
import os
import re
import socket
import statistics
import subprocess
import sys
import time

sim, firmware, images, work = sys.argv[1:5]
if not os.path.isfile(firmware):
    print(f"SKIP: no image {firmware} (scripts/test.sh builds it)")
    sys.exit(77)
os.makedirs(work, exist_ok=True)
failures = []


def check(name, ok, detail=""):
    print(("ok: " if ok else "FAIL: ") + name + ("" if ok else f": {detail}"))
    if not ok:
        failures.append(name)


def frame(payload):
    return ("$%s#%02x" % (payload, sum(payload.encode()) % 256)).encode()


class Session:
    """The simulator with a debugger's port, and a connection to it in no-ack mode."""

    def __init__(self, name, image):
        self.log = open(os.path.join(work, name + ".log"), "w+")
        self.sim = subprocess.Popen(
            ["timeout", "60", sim, "--image", image, "--gdb", "0", "--ms", "600000", "--cycles", "1000", "--out",
             os.path.join(work, name)], stdout=self.log, stderr=subprocess.STDOUT)
        port = None
        for _ in range(400):
            self.log.seek(0)
            m = re.search(r"^gdb: .* 127\.0\.0\.1:(\d+) ", self.log.read(), re.M)
            if m:
                port = int(m.group(1))
                break
            time.sleep(0.025)
        if port is None:
            raise RuntimeError("the simulator never said its port")
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.pending = b""
        self.sock.sendall(b"+" + frame("QStartNoAckMode"))
        self.reply(5)

    def reply(self, within):
        """The next packet's payload (console output packets 'O...' skipped)."""
        deadline = time.monotonic() + within
        while True:
            m = re.search(rb"\$([^#]*)#[0-9a-f]{2}", self.pending)
            if m:
                self.pending = self.pending[m.end():]
                payload = m.group(1).decode(errors="replace")
                if payload.startswith("O") and payload != "OK":
                    continue
                return payload
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(4096)
            except socket.timeout:
                return None
            if not data:
                return None
            self.pending += data

    def close(self):
        try:
            self.sock.sendall(frame("k"))
        except OSError:
            pass
        self.sock.close()
        self.sim.wait(30)


# The firmware interrupted at moments of its start-up (the first translations, the panel's
# set-up and clears) and later.
s = Session("firmware", firmware)
latencies = []
for delay in (0.01, 0.03, 0.05, 0.08, 0.12, 0.16, 0.2, 0.5):
    s.sock.sendall(frame("c"))
    time.sleep(delay)
    sent = time.monotonic()
    s.sock.sendall(b"\x03")
    answer = s.reply(5)
    took = (time.monotonic() - sent) * 1000
    latencies.append(took)
    check(f"Ctrl-C {delay} s after continue: T02 after {took:.1f} ms", answer == "T02", answer)
s.close()
median = statistics.median(latencies)
each = ", ".join(f"{t:.1f}" for t in latencies)
check(f"the median reply within 100 ms, the slowest within 250 ms ({median:.1f} ms; each: {each})",
      median < 100 and max(latencies) < 250)

# A core that cannot go on: its halt is the stop reply, and a Ctrl-C then asks for nothing.
for name in ("stuck", "sleep_forever"):
    image = os.path.join(images, name + ".elf")
    if not os.path.isfile(image):
        print(f"skip {name}: {image} is not built")
        continue
    s = Session(name, image)
    sent = time.monotonic()
    s.sock.sendall(frame("c"))
    answer = s.reply(5)
    took = (time.monotonic() - sent) * 1000
    check(f"{name}: the halt is the stop reply ({answer}, after {took:.1f} ms)",
          answer is not None and answer.startswith("T05"), answer)
    s.sock.sendall(b"\x03" + frame("?"))
    answer = s.reply(5)
    check(f"{name}: a Ctrl-C after the halt, then '?': still stopped ({answer})",
          answer is not None and answer[0] in "TS", answer)
    s.close()

sys.exit(1 if failures else 0)
