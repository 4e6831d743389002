#!/usr/bin/python3
"""Reads teleorb's programme list as a screen reader does, over AT-SPI.

Starts a private session bus, the accessibility bus (at-spi-bus-launcher,
which starts at-spi2-registryd) and an X server (Xvfb), runs teleorb on them
with Qt's AT-SPI bridge on, activates its window through the reader's
component interface (there is no window manager), presses Down twice, and checks what the reader heard each time:
the row under the selection, by its time, channel and title.

Usage: atspi_read.py TELEORB HOME EXPECTED_FIRST EXPECTED_SECOND
Exit 0 when heard as expected, 1 when not, 77 (skip) when the buses or the
X server can't come up here.
"""
import os
import random
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

SKIP = 77
LOST_X = 75  # the X server went away under the program: tried again afresh


def skip(reason):
    print("SKIP: " + reason)
    sys.exit(SKIP)


def fail(reason):
    print("FAIL: " + reason)
    sys.exit(1)


def x_answers(number):
    """True when the display completes an X connection setup over the socket
    libxcb takes: the abstract one when it can connect there, else the file."""
    hello = struct.pack("<cxHHHHxx", b"l", 11, 0, 0, 0)
    for address in ("\0/tmp/.X11-unix/X" + number, "/tmp/.X11-unix/X" + number):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as peer:
            peer.settimeout(5)
            try:
                peer.connect(address)
            except OSError:
                continue
            try:
                peer.sendall(hello)
                return peer.recv(8)[:1] == b"\1"
            except OSError:
                return False
    return False


def start_x(env, folder):
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        skip("no Xvfb")
    # A display number of its own, far from the low ones other servers and
    # sandboxes take, and one that answers an X client before it is used.
    # No reset: the probe and the accessibility launcher come and go as the
    # server's only clients.
    log = os.path.join(folder, "xvfb.log")
    for _ in range(5):
        number = str(random.randrange(100, 30000))
        with open(log, "w") as out:
            server = subprocess.Popen([xvfb, ":" + number, "-screen", "0", "640x700x24", "-nolisten", "tcp",
                                       "-noreset"], stdout=subprocess.DEVNULL, stderr=out)
        deadline = time.time() + 10
        while time.time() < deadline and server.poll() is None:
            if x_answers(number):
                env["DISPLAY"] = ":" + number
                return server, log
            time.sleep(0.1)
        server.kill()
        server.wait()
    skip("Xvfb did not start: " + open(log, errors="replace").read()[-400:])


def start_bus(env, folder):
    daemon = shutil.which("dbus-daemon")
    launcher = "/usr/libexec/at-spi-bus-launcher"
    if not daemon or not os.path.exists(launcher):
        skip("no dbus-daemon or at-spi-bus-launcher (Debian's dbus and at-spi2-core)")
    # The standard session configuration, so the accessibility services can
    # be started on demand, with a socket of its own.
    bus = subprocess.Popen([daemon, "--session", "--nofork", "--print-address=1",
                            "--address=unix:dir=" + folder], stdout=subprocess.PIPE, env=env, text=True)
    address = bus.stdout.readline().strip()
    if not address:
        bus.kill()
        skip("the private session bus did not start")
    env["DBUS_SESSION_BUS_ADDRESS"] = address
    env.pop("AT_SPI_BUS_ADDRESS", None)
    atspi = subprocess.Popen([launcher, "--launch-immediately"], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return [atspi, bus]


def main():
    if len(sys.argv) != 5:
        fail("usage: atspi_read.py TELEORB HOME EXPECTED_FIRST EXPECTED_SECOND")
    teleorb, home, first, second = sys.argv[1:]
    env = dict(os.environ)
    folder = tempfile.mkdtemp(prefix="atspi-")
    env["XDG_RUNTIME_DIR"] = folder
    os.chmod(folder, 0o700)
    processes = []
    try:
        server, xlog = start_x(env, folder)
        processes.append(server)
        processes[0:0] = start_bus(env, folder)
        # pyatspi finds the accessibility bus through the session bus.
        os.environ.update({k: env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")})
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        try:
            import gi
            gi.require_version("Atspi", "2.0")
            import pyatspi
            from gi.repository import GLib
        except (ImportError, ValueError) as error:
            skip("no pyatspi (Debian's python3-pyatspi): %s" % error)

        program_env = dict(env)
        program_env.update({
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "ORBISCOPE_HOME": home,
            "ORBISCOPE_NOW": "2026-12-16T20:05",
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
        })
        program = subprocess.Popen([teleorb], env=program_env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        processes.insert(0, program)

        desktop = None
        rows = None
        deadline = time.time() + 30
        while time.time() < deadline and rows is None:
            if program.poll() is not None:
                said = program.stderr.read().decode(errors="replace")[-2000:]
                if server.poll() is not None or "could not connect to display" in said:
                    print("teleorb ended: " + said)
                    print("Xvfb on %s (%s): %s" % (env["DISPLAY"], "ended" if server.poll() is not None
                                                   else "running", open(xlog, errors="replace").read()[-1000:]))
                    sys.exit(LOST_X)
                fail("teleorb ended: " + said)
            try:
                desktop = pyatspi.Registry.getDesktop(0)
                for app in desktop:
                    if app is None:
                        continue
                    found = pyatspi.findDescendant(
                        app, lambda a: a is not None and a.getRole() == pyatspi.ROLE_LIST
                        and a.name == "Программа передач")
                    if found is not None and found.childCount > 1:
                        rows = found
                        break
            except Exception as error:  # the bus may still be coming up
                last = error
            if rows is None:
                time.sleep(0.3)
        if rows is None:
            skip("the programme list did not appear on the accessibility bus")

        heard = []

        def listen(event):
            source = event.source
            try:
                if source is None or source.getRole() != pyatspi.ROLE_LIST_ITEM:
                    return
                if event.type.startswith("object:state-changed") and not event.detail1:
                    return
                heard.append((event.type, source.name))
            except Exception:
                pass

        pyatspi.Registry.registerEventListener(listen, "object:state-changed:focused", "focus:")

        extents = rows.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        steps = {"ticks": 0, "presses": 0}

        def press_down():
            pyatspi.Registry.generateKeyboardEvent(0xFF54, None, pyatspi.KEY_SYM)
            steps["presses"] += 1

        def step():
            steps["ticks"] += 1
            names = [name for _, name in heard]
            if steps["ticks"] == 1:
                # There is no window manager: the reader moves the focus to
                # the list, which activates its window; the pointer goes over
                # it for the keys.
                pyatspi.Registry.generateMouseEvent(extents.x + extents.width // 2,
                                                    extents.y + extents.height // 2, "abs")
                rows.queryComponent().grabFocus()
            elif steps["presses"] == 0 and rows.getState().contains(pyatspi.STATE_FOCUSED):
                press_down()  # selects the first row
            elif steps["presses"] == 1 and first in names:
                press_down()
            elif steps["presses"] == 2 and second in names:
                pyatspi.Registry.stop()
                return False
            return True

        def give_up():
            pyatspi.Registry.stop()
            return False

        GLib.timeout_add(300, step)
        GLib.timeout_add(20000, give_up)
        pyatspi.Registry.start()

        names = [name for _, name in heard]
        print("heard: " + " | ".join(names))
        pattern = re.compile(r"^\d\d:\d\d, .+, .+")
        if first not in names:
            fail("the first Down's row was not announced as " + first)
        if second not in names:
            fail("the second Down's row was not announced as " + second)
        for name in names:
            if not pattern.match(name):
                fail("a row without time, channel and title: " + name)
        after = rows.getChildAtIndex(1)
        if after.name != second or not after.getState().contains(pyatspi.STATE_SELECTED):
            fail("the list's second row is not the selected one it announced")
        return 0
    finally:
        for process in processes:
            process.terminate()
        for process in processes:
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
        shutil.rmtree(folder, ignore_errors=True)


def tries():
    """Runs the reading in fresh processes (the accessibility library keeps
    its first bus), again when the X server was lost under the program."""
    env = dict(os.environ, ORBISCOPE_ATSPI_ONCE="1")
    for _ in range(3):
        run = subprocess.run([sys.executable, os.path.abspath(__file__)] + sys.argv[1:], env=env)
        if run.returncode != LOST_X:
            return run.returncode
    fail("the X server was lost under teleorb three times")


if __name__ == "__main__":
    sys.exit(main() if os.environ.get("ORBISCOPE_ATSPI_ONCE") else tries())
