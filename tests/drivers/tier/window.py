"""The program's window in the guest (tests/drivers/WindowHarness.cpp): started
as a user in a download folder of its own, played through its control
channel, and heard through the events it sends back: its boxes, its status
line and its view.
"""

import io
import shlex
import tarfile
import threading
import time

from . import unix
from .failed import Failed
from .guest import CONTROL_PORT

HARNESS = '/mnt/build/tests/drivers/lm417-window-harness'


def unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == '\\' and i + 1 < len(text):
            out.append('\n' if text[i + 1] == 'n' else text[i + 1])
            i += 2
        else:
            out.append(text[i])
            i += 1
    return ''.join(out)


class Window:
    def __init__(self, guest):
        self.guest = guest
        self.sock = unix.connect(guest.socket('control'), 30, "the window's control socket")
        self.events = []
        self.cond = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.running = False

    def _read(self):
        pending = b''
        while True:
            try:
                data = self.sock.recv(65536)
            except OSError:
                return
            if not data:
                return
            pending += data
            *lines, pending = pending.split(b'\n')
            with self.cond:
                for line in lines:
                    kind, _, text = line.decode('utf-8', 'replace').partition(' ')
                    if kind == 'box':
                        box_kind, _, text = text.partition(' ')
                        kind = f'box {box_kind}'
                    self.events.append((time.monotonic(), kind, unescape(text)))
                self.cond.notify_all()

    def start(self, user, folder, config=None, limit=60):
        """Starts the window as user, with folder as its download folder and
        config as its XDG_CONFIG_HOME (the ports folder's parent)."""
        config = config or f'{folder}.config'
        environment = {
            'QT_QPA_PLATFORM': 'offscreen', 'XDG_CONFIG_HOME': config,
            'XDG_RUNTIME_DIR': f'/tmp/runtime-{user}', 'LANG': 'C.UTF-8',
        }
        env = ' '.join(f'{k}={shlex.quote(v)}' for k, v in environment.items())
        self.mark_start = len(self.events)
        self.guest.run(
            f'chmod 0666 {CONTROL_PORT}; mkdir -p {folder} {config} /tmp/runtime-{user}; '
            f'chown {user}: {folder} {config} /tmp/runtime-{user}; chmod 0700 /tmp/runtime-{user}; '
            f'cd {folder} && runuser -l {user} -c '
            + shlex.quote(f'cd {folder} && exec env {env} {HARNESS} --control {CONTROL_PORT}')
            + f' >{folder}.log 2>&1 </dev/null &')
        self.running = True
        self.folder = folder
        return self.wait('ready', limit, 'the window to start')

    def mark(self):
        with self.cond:
            return len(self.events)

    def since(self, mark, kind=None):
        with self.cond:
            return [e for e in self.events[mark:] if kind is None or e[1] == kind]

    def wait(self, kind, limit, what, contains='', since=None):
        """The first event of kind (whose text holds contains) after since;
        the kind 'box' stands for a box of any kind."""
        start = self.mark_start if since is None else since
        deadline = time.monotonic() + limit
        with self.cond:
            while True:
                for event in self.events[start:]:
                    if (event[1] == kind or event[1].startswith(kind + ' ')) and \
                            contains in event[2]:
                        return event
                left = deadline - time.monotonic()
                if left <= 0:
                    seen = '\n  '.join(f'{k} {t}' for _, k, t in self.events[start:][-12:])
                    raise Failed(f'waited {limit} s for {what}; the window said:\n  {seen}')
                self.cond.wait(left)

    def status(self):
        with self.cond:
            for _, kind, text in reversed(self.events):
                if kind == 'status':
                    return text
        return ''

    def command(self, text):
        self.sock.sendall(text.encode() + b'\n')

    def view(self, limit=30):
        mark = self.mark()
        self.command('view')
        return self.wait('view', limit, 'the view', since=mark)[2]

    def boxes(self, since=None):
        start = self.mark_start if since is None else since
        return [(k, t) for _, k, t in self.since(start) if k.startswith('box')]

    def quit(self, limit=60):
        if not self.running:
            return
        self.running = False
        mark = self.mark()
        self.command('quit')
        try:
            self.wait('closed', limit, 'the window to close', since=mark)
        finally:
            self.signal('KILL')

    def signal(self, name):
        # Anchored, so that the shell running pkill does not match its own line.
        self.guest.run(f'pkill -{name} -f "^{HARNESS}"', check=False)

    def files(self):
        """The download folder's files, by name, with their bytes; not the
        hidden ones, which the program writes before it names a part."""
        archive = self.guest.run(
            f'cd {self.folder} && find . -maxdepth 1 -type f ! -name ".*" -print0 | '
            f'xargs -0 -r tar -cf - --ignore-failed-read')[1]
        if not archive:
            return {}
        with tarfile.open(fileobj=io.BytesIO(archive)) as files:
            return {member.name.removeprefix('./'): files.extractfile(member).read()
                    for member in files.getmembers() if member.isfile()}
