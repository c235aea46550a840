"""The checks of the driver tier, each through the program's window in the
guest, against the kernel's 8250 driver (a 16550A, /dev/ttyS1) and its
ftdi_sio driver (a USB adapter, /dev/ttyUSB0). Each returns a line of the
figures it saw, or raises Failed.
"""

import json
import os
import re
import shlex
import sys
import threading
import time

from .failed import Failed
from .guest import ADAPTER_BY_ID
from .transfers import Transfer, noise_lines

UART_DEVICE = '/dev/ttyS1'


class Tier:
    """What every check shares: the guest, both lines and the window."""

    def __init__(self, guest, uart, usb, window):
        self.guest, self.uart, self.usb, self.window = guest, uart, usb, window
        self.runs = 0

    def folder(self, user, name):
        self.runs += 1
        return f'/home/{user}/{self.runs:02d}-{name}'

    def open_window(self, user, name, port_links=None, connected=True, line=None):
        folder = self.folder(user, name)
        config = f'{folder}.config'
        self.guest.run(f'mkdir -p {config}/lm417-transfer/ports')
        for port, target in (port_links or {}).items():
            self.guest.run(f'ln -sfn {target} {config}/lm417-transfer/ports/{port}')
        self.guest.run(f'chown -R {user}: {config}')
        if line is not None:
            line.take_received()
        self.window.start(user, folder, config)
        if connected:
            self.window.wait('status', 30, 'the window to connect', contains='Connected:')
            if line is not None:
                line.wait_received(b'\r', 30, "the connect's carriage return")
        return folder

    def send_transfer(self, line, transfer, baud, limit=120):
        sender = Sender(line, transfer.bytes, baud)
        sender.finish(limit)

    def expect_files(self, expected, limit=90, exact_folder=True):
        """Waits until the download folder holds the expected part files,
        then compares them byte for byte."""
        deadline = time.monotonic() + limit
        while True:
            files = self.window.files()
            if set(expected) <= set(files) or time.monotonic() > deadline:
                break
            time.sleep(0.5)
        missing = sorted(set(expected) - set(files))
        if missing:
            raise Failed(f'after {limit} s the part files {missing} are missing; '
                         f'the folder holds {sorted(files)}')
        wrong = [name for name in expected if files[name] != expected[name]]
        if wrong:
            name = wrong[0]
            raise Failed(f'the part files {wrong} differ from what was sent; {name} holds '
                         f'{files[name][:200]!r}..., expected {expected[name][:200]!r}...')
        extra = sorted(set(files) - set(expected))
        if exact_folder and extra:
            raise Failed(f'the download folder holds files nobody sent: {extra}')
        return files

    def wait_view_ends(self, sent, limit=60):
        """Waits until the view ends with the last line of what was sent:
        the window has read every byte of it."""
        last = sent.rstrip(b'\r\n').rsplit(b'\r\n', 1)[-1].decode('latin-1')
        deadline = time.monotonic() + limit
        while True:
            view = self.window.view()
            if view.rstrip('\n').endswith(last):
                return
            if time.monotonic() > deadline:
                raise Failed(f'after {limit} s the view ends with {view[-80:]!r}, not with the '
                             f'last line sent, {last!r}')
            time.sleep(0.5)

    def driver_counts(self, device=UART_DEVICE):
        """The 8250 driver's own counters for the port, from /proc."""
        index = device.removeprefix('/dev/ttyS')
        text = self.guest.output('cat /proc/tty/driver/serial')
        for row in text.splitlines():
            if row.startswith(f'{index}:'):
                return {k: int(v) for k, v in re.findall(r'(\w+):(\d+)', row)
                        if k in ('tx', 'rx', 'fe', 'pe', 'brk', 'oe', 'bo')}
        raise Failed(f'/proc/tty/driver/serial lists no {device}: {text}')


class Sender:
    """Writes bytes at a UART's pace on a thread of its own."""

    def __init__(self, line, data, baud):
        self.written = 0
        self.error = None
        self.thread = threading.Thread(target=self._send, args=(line, data, baud), daemon=True)
        self.thread.start()

    def _send(self, line, data, baud):
        try:
            self.written = line.send(data, baud)
        except OSError as error:
            self.error = error

    def finish(self, limit):
        self.thread.join(limit)
        if self.thread.is_alive():
            raise Failed(f'the host could not write the transfer within {limit} s: the guest '
                         f'took {self.written} bytes')
        if self.error:
            raise Failed(f'writing to the device failed: {self.error}')


def closing(tier):
    """Closes the window after a check, whatever happened; a window that
    will not close fails the check, unless it failed already."""
    failing = sys.exc_info()[1] is not None
    try:
        tier.window.quit()
    except Failed:
        if not failing:
            raise


def check_transfer(tier, device, port_links, port, line):
    """A multi-file transfer at 9600 baud, then at 115,200 set through Port Settings."""
    figures = []
    tier.open_window('lab', f'transfer-{device}', port_links, line=line)
    try:
        for baud, tag, parts, readings in ((9600, 'NIN', 3, 12), (115200, 'FST', 12, 60)):
            if baud != 9600:
                mark = tier.window.mark()
                tier.window.command(f'settings {port} {baud}')
                tier.window.wait('status', 30, f'the port at {baud} baud',
                                 contains=f'Connected:    Baud={baud}', since=mark)
                line.wait_received(b'\r', 30, 'the carriage return after Port Settings')
            transfer = Transfer(tag, parts, readings, seed=baud)
            started = time.monotonic()
            tier.send_transfer(line, transfer, baud)
            sent = time.monotonic() - started
            tier.expect_files(transfer.files, exact_folder=False)
            figures.append(f'{baud} baud: {len(transfer.bytes)} bytes in {sent:.1f} s, '
                           f'{len(transfer.files)} parts exact')
        boxes = tier.window.boxes()
        if boxes:
            raise Failed(f'boxes shown during plain transfers: {boxes}')
    finally:
        closing(tier)
    return '; '.join(figures)


WATCH_NODE = r'''
import grp, json, os, sys, time
link, limit, ready, held = sys.argv[1], float(sys.argv[2]), sys.argv[3], sys.argv[4]
start = time.monotonic()
seen = {}
open(ready, 'w').close()
while time.monotonic() - start < limit and not {'group', 'link'} <= seen.keys():
    now = round((time.monotonic() - start) * 1000)
    nodes = sorted(n for n in os.listdir('/dev') if n.startswith('ttyUSB') and n != held)
    if nodes and 'node' not in seen:
        seen['node'] = now
        seen['name'] = nodes[0]
    if 'name' in seen:
        try:
            if grp.getgrgid(os.stat('/dev/' + seen['name']).st_gid).gr_name == 'dialout':
                seen.setdefault('group', now)
        except OSError:
            pass
    if os.path.islink(link) and 'node' in seen:
        seen.setdefault('link', now)
    time.sleep(0.002)
print(json.dumps(seen))
'''


def check_unplug(tier, with_link, udev_late=0, old_held=False):
    """The adapter unplugged in the middle of a transfer and plugged back;
    udev_late: seconds for which udev holds back (the node is there without
    its group and link), old_held: another program holds the old device."""
    guest, window, usb = tier.guest, tier.window, tier.usb
    port = 'COM1' if with_link else 'COM2'
    links = {'COM1': ADAPTER_BY_ID} if with_link else None
    name = 'unplug' + ('-link' if with_link else '-place') + ('-udev-late' if udev_late else '') + \
        ('-held' if old_held else '')
    tier.open_window('lab', name, links, line=None if not with_link else usb)
    holder = None
    try:
        if not with_link:
            # Without a link the adapter is COM2, after the 16550.
            mark = window.mark()
            usb.take_received()
            window.command(f'settings {port} 9600')
            window.wait('status', 30, f'the adapter as {port}', contains=f'Connected:    Baud=9600    Port={port}', since=mark)
            usb.wait_received(b'\r', 30, "the connect's carriage return")
        first = Transfer('UPA', 3, 10, seed=1)
        tier.send_transfer(usb, first, 9600)
        tier.expect_files(first.files)

        cut = Transfer('UPB', 3, 10, seed=2)
        stop_at = cut.cut_in_part(1)
        Sender(usb, cut.bytes[:stop_at], 9600).finish(60)
        tier.wait_view_ends(cut.bytes[:stop_at])
        device = guest.output(f'readlink -f {ADAPTER_BY_ID}').strip()
        if old_held:
            guest.run(f"rm -f /tmp/held; nohup python3 -c 'import os, time; os.open(\"{device}\", "
                      "os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY); open(\"/tmp/held\", \"w\"); "
                      "time.sleep(900)' >/dev/null 2>&1 & echo $! >/tmp/holder")
            holder = guest.output('cat /tmp/holder').strip()
            wait_in_guest(guest, 'test -e /tmp/held', 20, 'another program to open the adapter')
        mark = window.mark()
        guest.unplug_adapter()
        box = window.wait('box', 30, 'the box of the lost connection',
                          contains='Connection lost on', since=mark)[2]
        window.wait('status', 30, 'the wait for the port', contains='Waiting for the port', since=mark)
        cut_said = f'“{cut.names[0]}” was written' in box and f'“{cut.names[1]}” was cut off' in box
        if not cut_said:
            raise Failed(f'the box does not tell the cut transfer as the README says: {box!r}')
        # The loss ends the transfer: its whole first part is written.
        tier.expect_files({**first.files, cut.names[0]: cut.files[cut.names[0]]})
        guest.run('udevadm settle -t 30', limit=45, check=False)
        left = guest.output(f'ls -d /dev/ttyUSB* {ADAPTER_BY_ID} 2>/dev/null; true').split()

        if udev_late:
            guest.run('udevadm control --stop-exec-queue')
        guest.run(f'rm -f /tmp/watching; nohup python3 -c {shlex.quote(WATCH_NODE)} '
                  f'{ADAPTER_BY_ID} 20 /tmp/watching '
                  f'{os.path.basename(device) if old_held else "-"} '
                  f'>/tmp/watch.json 2>&1 &')
        wait_in_guest(guest, 'test -e /tmp/watching', 20, 'the watch on /dev to start')
        usb.take_received()
        mark = window.mark()
        plugged = time.monotonic()
        guest.plug_adapter()
        late_boxes = []
        if udev_late:
            time.sleep(udev_late)
            late_boxes = window.boxes(since=mark)
            late_status = window.status()
            guest.run('udevadm control --start-exec-queue')
        back = window.wait('status', 60, 'the program to connect again by itself',
                           contains='Connected:', since=mark)[0]
        usb.wait_received(b'\r', 30, "the reconnect's carriage return")
        reconnect = back - plugged
        wait_in_guest(guest, 'test -s /tmp/watch.json', 25, 'the watch on /dev to end')
        watched = json.loads(guest.output('cat /tmp/watch.json'))
        if udev_late and late_boxes:
            raise Failed(f'while udev had not yet given the node its group and link, the '
                         f'window showed {late_boxes} (status {late_status!r})')
        if old_held and '/dev/' + watched.get('name', '') == device:
            raise Failed(f'with the old device held the adapter came back as {watched}, '
                         f'under its old name')

        again = Transfer('UPC', 3, 10, seed=3)
        tier.send_transfer(usb, again, 9600)
        tier.expect_files({**first.files, cut.names[0]: cut.files[cut.names[0]], **again.files})
        loss_boxes = [b for b in window.boxes() if 'Connection lost' in b[1]]
        if len(loss_boxes) != 1:
            raise Failed(f'the loss was told {len(loss_boxes)} times: {loss_boxes}')
    finally:
        if udev_late:
            guest.run('udevadm control --start-exec-queue', check=False)
        if holder:
            guest.run(f'kill {holder}', check=False)
        closing(tier)
    timings = ', '.join(f'{k} {v} ms' for k, v in watched.items() if k != 'name')
    return (f'after the unplug /dev held {left or "neither node nor link"}; reconnected '
            f'{reconnect:.2f} s after device_add, as {watched.get("name")} (in the guest after '
            f'device_add: {timings})')


def check_driver_losses(tier):
    """The receiver starved until the 8250 driver drops bytes: the window
    tells the driver's count once, and splits before and after."""
    guest, window, uart = tier.guest, tier.window, tier.uart
    tier.open_window('lab', 'losses', line=uart)
    try:
        mark = window.mark()
        window.command('settings COM1 115200')
        window.wait('status', 30, 'the port at 115200 baud', contains='Baud=115200', since=mark)
        before = Transfer('BEF', 3, 20, seed=4)
        tier.send_transfer(uart, before, 115200)
        tier.expect_files(before.files)
        counts_before = tier.driver_counts()

        window.signal('STOP')
        noise = noise_lines(200000, seed=5)
        block = 128 * 1024
        written = 0
        started = time.monotonic()
        try:
            # Unpaced, a block at a time, until the driver has dropped a good
            # many bytes: the device takes what the guest's driver has room for.
            while tier.driver_counts().get('bo', 0) - counts_before.get('bo', 0) <= 64 * 1024:
                if written >= len(noise) or time.monotonic() - started > 400:
                    raise Failed(f'the driver counted no loss after {written} bytes in '
                                 f'{time.monotonic() - started:.0f} s')
                Sender(uart, noise[written:written + block], 10**9).finish(240)
                written = min(written + block, len(noise))
        finally:
            window.signal('CONT')
        took = time.monotonic() - started
        box = window.wait('box', 60, 'the box of the bytes the driver lost',
                          contains='lost at least', since=mark)[2]
        counted = tier.driver_counts().get('bo', 0) - counts_before.get('bo', 0)
        told = int(re.search(r'lost at least ([\d,.\u00a0 ]+) bytes', box).group(1)
                   .replace(',', '').replace('.', '').replace('\u00a0', '').replace(' ', ''))
        if told != counted:
            raise Failed(f'the window told {told} bytes lost, the driver counted {counted}: {box!r}')
        # What came after the starving is shown: the last noise line, whole.
        tier.wait_view_ends(noise[:written], limit=120)
        window.command('clear')
        after = Transfer('AFT', 3, 20, seed=6)
        tier.send_transfer(uart, after, 115200)
        tier.expect_files({**before.files, **after.files})
        told_boxes = [b for b in window.boxes() if 'lost at least' in b[1]]
        if len(told_boxes) != 1:
            raise Failed(f'the driver\'s loss was told {len(told_boxes)} times: {told_boxes}')
    finally:
        window.signal('CONT')
        closing(tier)
    return (f'{written} bytes written unpaced in {took:.0f} s ({written / took / 1024:.0f} KiB/s) '
            f'while the window was stopped; the driver counted bo={counted} (oe='
            f'{tier.driver_counts().get("oe", 0)}), the window told {told}, once')


HOLD_PORT = r'''
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
if sys.argv[2] == 'flock':
    fcntl.flock(fd, fcntl.LOCK_EX)
else:
    fcntl.ioctl(fd, 0x540C)  # TIOCEXCL
open('/tmp/held', 'w').close()
time.sleep(600)
'''


def wait_in_guest(guest, test, limit, what):
    deadline = time.monotonic() + limit
    while guest.run(test, check=False)[0] != 0:
        if time.monotonic() > deadline:
            raise Failed(f'waited {limit} s for {what}')
        time.sleep(0.2)


def check_busy(tier, how):
    """The port held by another program: the busy box, then a connect once it is free."""
    guest, window = tier.guest, tier.window
    guest.run('rm -f /tmp/held; nohup python3 -c ' + shlex.quote(HOLD_PORT) +
              f' {UART_DEVICE} {how} >/tmp/holder.log 2>&1 & echo $! >/tmp/holder')
    holder = guest.output('cat /tmp/holder').strip()
    try:
        wait_in_guest(guest, 'test -e /tmp/held', 20, 'the program that holds the port')
        tier.open_window('lab', f'busy-{how}', connected=False)
        box = window.wait('box', 30, 'the busy box', contains='in use')[2]
        if 'COM1 (/dev/ttyS1) is in use by another program' not in box:
            raise Failed(f'the busy box does not name the port as the README says: {box!r}')
        guest.run(f'kill {holder}')
        holder = None
        mark = window.mark()
        tier.uart.take_received()
        window.command('connect')
        window.wait('status', 30, 'the connect once the port is free', contains='Connected:',
                    since=mark)
        tier.uart.wait_received(b'\r', 30, "the connect's carriage return")
    finally:
        if holder:
            guest.run(f'kill {holder}', check=False)
        closing(tier)
    return f'box: {box.splitlines()[-1] if box else ""}'[:200]


def check_rights(tier):
    """A user outside dialout: the rights box; after usermod and a new login it connects."""
    guest, window = tier.guest, tier.window
    tier.open_window('visitor', 'rights', connected=False)
    try:
        box = window.wait('box', 30, 'the rights box', contains='may not open')[2]
        if 'This user may not open COM1' not in box or 'dialout' not in box:
            raise Failed(f'the rights box lacks its advice: {box!r}')
    finally:
        closing(tier)
    guest.run('usermod -aG dialout visitor')
    tier.open_window('visitor', 'rights-after-login', line=tier.uart)
    closing(tier)
    return 'refused with the advice, connected after usermod -aG dialout and a new login'


def check_numbering(tier):
    """ttyS0, the console, is left out; ttyS1 is COM1, the adapter COM2; the
    settings dialog's tooltips name the real devices."""
    window = tier.window
    tier.open_window('lab', 'numbering', line=tier.uart)
    try:
        mark = window.mark()
        window.command('ports')
        window.wait('ports-done', 30, 'the port list', since=mark)
        ports = dict(text.split(' ', 1) for _, kind, text in window.since(mark) if kind == 'port')
    finally:
        closing(tier)
    wanted = {'COM1': '/dev/ttyS1', 'COM2': '/dev/ttyUSB0'}
    for port, device in wanted.items():
        if ports.get(port) != device:
            raise Failed(f'{port} is {ports.get(port)!r}, not {device}: {ports}')
    if any('ttyS0' in text for text in ports.values()):
        raise Failed(f'the console ttyS0 is offered: {ports}')
    return ', '.join(f'{p} {d}' for p, d in ports.items() if d.startswith('/dev/'))


def check_break(tier):
    """A break on the 16550 in the middle of a transfer: its NUL changes nothing."""
    window, uart = tier.window, tier.uart
    tier.open_window('lab', 'break', line=uart)
    try:
        counts = tier.driver_counts()
        transfer = Transfer('BRK', 3, 12, seed=7)
        middle = transfer.cut_in_part(1)
        uart.send(transfer.bytes[:middle], 9600)
        uart.send_break()
        uart.send(transfer.bytes[middle:], 9600)
        tier.expect_files(transfer.files)
        breaks = tier.driver_counts().get('brk', 0) - counts.get('brk', 0)
        if breaks != 1:
            raise Failed(f'the driver counted {breaks} breaks, not 1')
        if window.boxes():
            raise Failed(f'a box came with the break: {window.boxes()}')
    finally:
        closing(tier)
    return f'the driver counted {breaks} break; the transfer split exactly'
