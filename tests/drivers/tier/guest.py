"""The virtual machine: QEMU with a 16550 UART and a USB serial adapter, each
fed from a host socket, the guest agent to run commands in it, and QMP to plug
the adapter out and back.

Every wait has a limit and raises Failed with what it waited for.
"""

import base64
import json
import os
import shutil
import signal
import socket
import subprocess
import time

from . import unix
from .failed import Failed

ADAPTER_SERIAL = 'LM417'
# udev's name for the adapter's link, from the serial number QEMU gives it.
ADAPTER_BY_ID = f'/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_{ADAPTER_SERIAL}-if00-port0'
CONTROL_PORT = '/dev/virtio-ports/lm417.control'
ADAPTER_DEVICE = {'driver': 'usb-serial', 'id': 'adapter', 'chardev': 'usb',
                  'bus': 'xhci.0', 'port': '1', 'serial': ADAPTER_SERIAL}


class JsonChannel:
    """One JSON object a line over a unix socket, as QMP and the agent speak."""

    def __init__(self, path, limit):
        self.sock = unix.connect(path, limit, "QEMU's control socket")
        self.pending = b''

    def send(self, message):
        self.sock.sendall(json.dumps(message).encode() + b'\n')

    def receive(self, limit):
        """The next object, or None when none came within limit seconds."""
        deadline = time.monotonic() + limit
        while b'\n' not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                return None
            if not data:
                raise Failed('QEMU closed a control socket: the virtual machine has ended')
            self.pending += data
        line, self.pending = self.pending.split(b'\n', 1)
        # The agent's sync answer may follow a 0xFF that flushes its parser.
        line = line.lstrip(b'\xff').strip()
        if not line:
            return self.receive(max(0.0, deadline - time.monotonic()))
        try:
            return json.loads(line)
        except ValueError:
            return {}

    def close(self):
        self.sock.close()


class Guest:
    def __init__(self, image, build, work, accel):
        self.image, self.build, self.work, self.accel = image, build, work, accel
        self.sockets = os.path.join(work, 'sockets')
        self.share = os.path.join(work, 'share')
        os.makedirs(self.sockets, exist_ok=True)
        os.makedirs(self.share, exist_ok=True)
        self.process = None
        self.qmp_channel = None
        self.agent = None
        self.sync_id = int(time.time()) % 100000

    def socket(self, name):
        return os.path.join(self.sockets, name)

    def start(self):
        if not shutil.which('qemu-system-x86_64'):
            raise Failed('qemu-system-x86_64 is missing (scripts/setup test installs it)')
        chardev = lambda name, extra='': (
            f'socket,id={name},path={self.socket(name)},server=on,wait=off{extra}')
        accel = (['-accel', 'kvm', '-cpu', 'host'] if self.accel == 'kvm'
                 else ['-accel', 'tcg,thread=multi', '-cpu', 'max'])
        command = [
            'qemu-system-x86_64', *accel, '-smp', '2', '-m', '1024',
            '-display', 'none', '-monitor', 'none', '-nic', 'none', '-no-reboot',
            '-kernel', os.path.join(self.image, 'vmlinuz'),
            '-initrd', os.path.join(self.image, 'initrd.img'),
            '-append', 'root=/dev/vda rw console=ttyS0 quiet systemd.show_status=0',
            '-drive', f'file={os.path.join(self.image, "guest.img")},if=virtio,format=raw,snapshot=on',
            # ttyS0, the console, then ttyS1: the 16550 the checks use. Its
            # telnet framing lets the host send a break.
            '-serial', f'file:{os.path.join(self.work, "console.log")}',
            '-chardev', chardev('uart', ',telnet=on'), '-serial', 'chardev:uart',
            '-device', 'qemu-xhci,id=xhci',
            '-chardev', chardev('usb'),
            '-device', ','.join(f'{k}={v}' if k != 'driver' else v
                                for k, v in ADAPTER_DEVICE.items()),
            '-device', 'virtio-serial',
            '-chardev', chardev('agent'),
            '-device', 'virtserialport,chardev=agent,name=org.qemu.guest_agent.0',
            '-chardev', chardev('control'),
            '-device', 'virtserialport,chardev=control,name=lm417.control',
            '-qmp', f'unix:{self.socket("qmp")},server=on,wait=off',
            '-virtfs', f'local,path={self.build},mount_tag=build,security_model=none,readonly=on',
            '-virtfs', f'local,path={self.share},mount_tag=share,security_model=none',
        ]
        log = open(os.path.join(self.work, 'qemu.log'), 'wb')
        self.process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT,
                                         stdin=subprocess.DEVNULL, start_new_session=True)
        self.qmp_channel = JsonChannel(self.socket('qmp'), 30)
        if self.qmp_channel.receive(30) is None:
            raise Failed('QMP gave no greeting within 30 s')
        self.qmp('qmp_capabilities')

    def console_tail(self, lines=15):
        try:
            with open(os.path.join(self.work, 'console.log'), 'rb') as console:
                text = console.read().decode('utf-8', 'replace')
        except OSError:
            return ''
        return '\n'.join(text.splitlines()[-lines:])

    def qmp(self, command, **arguments):
        message = {'execute': command}
        if arguments:
            message['arguments'] = arguments
        self.qmp_channel.send(message)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            answer = self.qmp_channel.receive(deadline - time.monotonic())
            if answer is None:
                break
            if 'return' in answer:
                return answer['return']
            if 'error' in answer:
                raise Failed(f'QMP {command}: {answer["error"].get("desc")}')
        raise Failed(f'QMP {command} got no answer within 30 s')

    def wait_for_agent(self, limit):
        """Waits until the guest agent answers: the guest has booted."""
        started = time.monotonic()
        deadline = started + limit
        self.agent = JsonChannel(self.socket('agent'), 30)
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise Failed(f'QEMU ended while the guest booted; its console:\n{self.console_tail()}')
            self.sync_id += 1
            self.agent.send({'execute': 'guest-sync-delimited', 'arguments': {'id': self.sync_id}})
            reply_deadline = time.monotonic() + 3
            while time.monotonic() < reply_deadline:
                answer = self.agent.receive(reply_deadline - time.monotonic())
                if answer is None:
                    break
                if answer.get('return') == self.sync_id:
                    return time.monotonic() - started
        raise Failed(f'the guest did not boot to its agent within {limit} s; its console:\n'
                     f'{self.console_tail()}')

    def agent_call(self, command, limit=30, **arguments):
        self.agent.send({'execute': command, 'arguments': arguments})
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            answer = self.agent.receive(deadline - time.monotonic())
            if answer is None:
                break
            if 'return' in answer and not isinstance(answer['return'], int):
                return answer['return']
            if 'error' in answer:
                raise Failed(f'guest agent {command}: {answer["error"].get("desc")}')
        raise Failed(f'the guest agent did not answer {command} within {limit} s')

    def run(self, script, limit=60, check=True):
        """Runs a shell script as root in the guest; its exit status and output."""
        pid = self.agent_call('guest-exec', path='/bin/sh', arg=['-c', script],
                              **{'capture-output': True})['pid']
        deadline = time.monotonic() + limit
        while True:
            status = self.agent_call('guest-exec-status', pid=pid)
            if status.get('exited'):
                break
            if time.monotonic() > deadline:
                self.run(f'kill -9 {pid}', check=False)
                raise Failed(f'a command in the guest did not end within {limit} s: {script}')
            time.sleep(0.05)
        out = base64.b64decode(status.get('out-data', ''))
        err = base64.b64decode(status.get('err-data', ''))
        code = status.get('exitcode', -1)
        if check and code != 0:
            raise Failed(f'in the guest, {script!r} ended with {code}: {err.decode(errors="replace")}')
        return code, out, err

    def output(self, script, limit=60):
        return self.run(script, limit)[1].decode('utf-8', 'replace')

    def unplug_adapter(self):
        self.qmp('device_del', id=ADAPTER_DEVICE['id'])

    def plug_adapter(self):
        self.qmp('device_add', **ADAPTER_DEVICE)

    def power_off(self, limit=60):
        """Asks the guest to power off; ends QEMU when it does not."""
        if self.process is None or self.process.poll() is not None:
            return
        try:
            self.agent.send({'execute': 'guest-shutdown'})
            self.process.wait(limit)
        except (Failed, OSError, subprocess.TimeoutExpired):
            self.kill()

    def kill(self):
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait(10)
