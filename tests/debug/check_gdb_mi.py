#!/usr/bin/env python3
"""An IDE's session with an external debug server, spoken in GDB/MI to gdb-multiarch
--interpreter=mi2 against a chip image on the simulated board: target-async, extended
remote, `monitor reset halt`, download, a breakpoint at main, the stack, the register
names and values, a variable on a global, next, interrupt, memory of the SRAM and of a
peripheral register, detach. Each answer is checked; every wait is bounded.
Usage: check_gdb_mi.py SIMULATOR IMAGE.elf f103|f407 SCRATCH_DIR"""
import os
import re
import select
import shutil
import subprocess
import sys
import time

sim, image, board, work = sys.argv[1:5]
if not shutil.which("gdb-multiarch"):
    print("SKIP: gdb-multiarch is not installed (scripts/setup.sh installs it)")
    sys.exit(77)
if not os.path.isfile(image):
    print(f"SKIP: no image {image} (build it with: cmake --preset {board} && cmake --build --preset {board})")
    sys.exit(77)
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
failures = []


def check(name, ok, detail=""):
    print(("ok: " if ok else "FAIL: ") + name + ("" if ok else f": {detail}"))
    if not ok:
        failures.append(name)


log = open(os.path.join(work, "sim.log"), "w+")
server = subprocess.Popen(
    ["timeout", "110", sim, "--image", image, "--gdb", "0", "--ms", "3000", "--out", os.path.join(work, "out")],
    stdout=log, stderr=subprocess.STDOUT)
port = None
for _ in range(200):
    log.seek(0)
    m = re.search(r"^gdb: .* 127\.0\.0\.1:(\d+) ", log.read(), re.M)
    if m:
        port = m.group(1)
        break
    time.sleep(0.05)
if not port:
    print("FAIL: the simulator never said its port")
    sys.exit(1)

gdb = subprocess.Popen(["timeout", "110", "gdb-multiarch", "--interpreter=mi2", "-nx", "-q", image],
                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
transcript = open(os.path.join(work, "mi.log"), "w")  # each line with its time
started = time.monotonic()
pending = b""


def read_line(deadline):
    global pending
    while b"\n" not in pending:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([gdb.stdout], [], [], left)[0]:
            return None
        chunk = os.read(gdb.stdout.fileno(), 65536)
        if not chunk:
            return None
        pending += chunk
    line, pending = pending.split(b"\n", 1)
    text = line.decode(errors="replace").rstrip("\r")
    transcript.write(f"{time.monotonic() - started:7.3f} {text}\n")
    return text


token = 0


def command(text, timeout=60):
    """Sends TOKEN+text; returns (result record, the lines before it)."""
    global token
    token += 1
    transcript.write(f"{time.monotonic() - started:7.3f} >>> {token}{text}\n")
    gdb.stdin.write(f"{token}{text}\n".encode())
    gdb.stdin.flush()
    deadline = time.monotonic() + timeout
    lines = []
    while True:
        line = read_line(deadline)
        if line is None:
            return None, lines
        if line.startswith(f"{token}^"):
            return line[len(str(token)):], lines
        lines.append(line)


def wait_stopped(lines, timeout=60):
    """The *stopped record, among `lines` already read or coming."""
    for line in lines:
        if line.startswith("*stopped"):
            return line
    deadline = time.monotonic() + timeout
    while True:
        line = read_line(deadline)
        if line is None or line.startswith("*stopped"):
            return line


def expect(name, reply, pattern):
    check(name, reply is not None and re.search(pattern, reply) is not None, reply)
    return reply


expect("target-async", command("-gdb-set target-async on")[0], r"^\^done")
expect("select extended-remote", command(f"-target-select extended-remote localhost:{port}")[0],
       r"^\^connected")
r, lines = command('-interpreter-exec console "monitor reset halt"')
expect("monitor reset halt", r, r"^\^done")
check("monitor reset halt's words", any("the core is at the reset entry" in l for l in lines), lines)
expect("download", command("-target-download", 60)[0], r"^\^done,address=\"0x[0-9a-f]+\",load-size=\"\d+\"")
expect("break-insert main", command("-break-insert main")[0], r'^\^done,bkpt=\{number="1",.*func="main(\(\))?"')
r, lines = command("-exec-continue")
expect("continue", r, r"^\^running")
expect("stopped at main", wait_stopped(lines), r'reason="breakpoint-hit".*func="main"')
expect("stack frames", command("-stack-list-frames")[0], r'^\^done,stack=\[frame=\{level="0",addr="0x[0-9a-f]+",func="main"')
names = expect("register names", command("-data-list-register-names")[0], r"^\^done,register-names=")
for reg in ("r0", "sp", "pc", "xpsr", "msp", "psp", "primask", "basepri", "faultmask", "control"):
    check(f"register {reg} named", names is not None and f'"{reg}"' in names, names)
fpu = names is not None and '"fpscr"' in names
check("FPU registers only on the M4", fpu == (board == "f407"), names)
values = expect("register values", command("-data-list-register-values x")[0],
                r'^\^done,register-values=\[\{number="0",value="0x[0-9a-f]+"\}')
expect("pc at main", values, r'\{number="15",value="0x[0-9a-f]+"\}')
expect("var-create on a global", command("-var-create - * POINT_COLOR")[0],
       r'^\^done,name="var1",numchild="0",value="\d+",type="(uint16_t|u16|unsigned short)"')
r, lines = command("-exec-next")
expect("next", r, r"^\^running")
expect("next stopped on a line of main", wait_stopped(lines), r'reason="end-stepping-range".*func="main"')
r, lines = command("-exec-continue")
expect("continue again", r, r"^\^running")
time.sleep(0.05)
expect("interrupt", command("-exec-interrupt")[0], r"^\^done")
expect("stopped by the interrupt", wait_stopped(lines), r'reason="signal-received",signal-name="SIGINT"')
expect("SRAM bytes", command("-data-read-memory-bytes 0x20000000 16")[0],
       r'^\^done,memory=\[\{begin="0x0*20000000",offset="0x0+",end="0x0*20000010",contents="[0-9a-f]{32}"\}\]')
rcc = "0x40021000" if board == "f103" else "0x40023800"  # RCC CR: the clocks on and ready
r = expect("peripheral register bytes", command(f"-data-read-memory-bytes {rcc} 4")[0],
           r'^\^done,memory=\[\{.*contents="[0-9a-f]{8}"\}\]')
if r:
    cr = int.from_bytes(bytes.fromhex(re.search(r'contents="([0-9a-f]{8})"', r).group(1)), "little")
    check("RCC CR reads HSI on and ready", cr & 3 == 3, hex(cr))
expect("detach", command("-target-detach")[0], r"^\^done")
command("-gdb-exit", 10)
gdb.wait(timeout=20)
status = server.wait(timeout=100)
log.seek(0)
out = log.read()
check("the server saw the detach", "gdb: debugger detached; the board runs on" in out, out[-400:])
check("the detached run went to its end", status == 0 and "ended: the virtual-time limit of 3000 ms" in out,
      f"status {status}")
if failures:
    print(f"outputs in {work}")
sys.exit(len(failures))
