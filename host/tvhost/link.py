"""Links to a set's console. A link writes bytes, reads what arrived within a
timeout, and owns the clock those timeouts count on, so a replayed console
can run hours of set time in an instant."""

import os
import select
import time


class LinkClosed(Exception):
    pass


class Link:
    def now(self):
        return time.monotonic()

    def write(self, data):
        raise NotImplementedError

    def read(self, timeout):
        """Bytes that arrived within timeout seconds, b"" if none; raises
        LinkClosed when the other end is gone."""
        raise NotImplementedError

    def close(self):
        pass


class SerialLink(Link):
    """A serial console, /dev/ttyUSB0 or a pseudo-terminal's slave."""

    def __init__(self, device, baud=115200):
        try:
            import serial  # python3-serial
        except ImportError:
            raise LinkClosed("the serial port library is missing: host/setup.sh installs python3-serial") from None
        try:
            # Exclusive: two runs on one set's console would read each other's lines.
            self._port = serial.Serial(device, baud, timeout=0, write_timeout=10, exclusive=True)
        except (serial.SerialException, OSError) as e:
            raise LinkClosed(f"cannot open {device}: {e}") from None
        self.device = device

    def write(self, data):
        import serial

        try:
            self._port.write(data)
            self._port.flush()
        except (serial.SerialException, OSError) as e:
            raise LinkClosed(f"writing to {self.device}: {e}") from None

    def read(self, timeout):
        import serial

        try:
            ready, _, _ = select.select([self._port.fileno()], [], [], max(0.0, timeout))
            if not ready:
                return b""
            data = os.read(self._port.fileno(), 4096)
        except (serial.SerialException, OSError) as e:
            raise LinkClosed(f"reading {self.device}: {e}") from None
        if not data:
            raise LinkClosed(f"{self.device} was closed")
        return data

    def close(self):
        try:
            self._port.close()
        except Exception:
            pass


def parse_via(via):
    """("serial", device, baud), ("sim", scenario or None) or ("vm", arch,
    scenario or None); ValueError otherwise."""
    kind, _, rest = via.partition(":")
    if kind == "serial":
        device, _, baud = rest.partition(",")
        if not device:
            raise ValueError("--via serial needs a device, e.g. serial:/dev/ttyUSB0,115200")
        if baud and not baud.isdigit():
            raise ValueError(f'baud rate "{baud}" is not a number')
        return "serial", device, int(baud or 115200)
    if kind == "sim":
        return "sim", rest or None
    if kind == "vm":
        from .vmset import ARCHES, DEFAULT_ARCH

        arch, _, scenario = rest.partition(",")
        if arch and arch not in ARCHES:
            raise ValueError(f'--via vm takes arm64 or armhf, not "{arch}" (vm[:ARCH[,SCENARIO]])')
        return "vm", arch or DEFAULT_ARCH, scenario or None
    raise ValueError(f'--via takes serial:DEVICE[,BAUD], sim[:SCENARIO] or vm[:ARCH[,SCENARIO]], not "{via}"')
