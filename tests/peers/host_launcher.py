#!/usr/bin/env python3
"""Starts programs of the build machine for tests that run under Wine.

A Windows test cannot start the Python peers, bash or openssl itself: Wine runs a Linux program
it is asked to start, but hands it none of the pipes and no handle to stop it. So the Wine test
runner starts this launcher on 127.0.0.1 beside each test, and the test's HostProcess asks it to
run the program instead, over one TCP connection per process:

  frame = one kind byte + 4-byte big-endian length + payload
  test -> launcher  S {"program", "arguments", "merge"}   start; then
                    I <bytes>  to standard input,  C  close standard input,  K  kill
  launcher -> test  R  running,  F <text>  could not start,
                    O <bytes>  standard output,  E <bytes>  standard error,
                    X {"code", "crashed"}  ended (after all its output)

Windows paths in the program and the arguments ("C:/users/…", "--spool=C:\\…") are turned
into the Linux paths of the same files through the prefix's drive letters. When the test's
connection closes, its process is killed: nothing outlives the test.

  host_launcher.py --prefix WINEPREFIX --port-file FILE
"""

import argparse
import json
import os
import re
import signal
import socket
import struct
import subprocess
import threading

DRIVE_PATH = re.compile(r"^([A-Za-z]):[\\/](.*)$", re.S)


def unix_path(prefix, text):
    match = DRIVE_PATH.match(text)
    if not match:
        return text
    drive = os.path.realpath(os.path.join(prefix, "dosdevices", match.group(1).lower() + ":"))
    rest = match.group(2).replace("\\", "/")
    return os.path.join(drive, rest) if rest else drive


def translate(prefix, argument):
    if DRIVE_PATH.match(argument):
        return unix_path(prefix, argument)
    name, sep, value = argument.partition("=")
    if sep and DRIVE_PATH.match(value):
        return name + sep + unix_path(prefix, value)
    return argument


def read_exact(conn, count):
    data = b""
    while len(data) < count:
        chunk = conn.recv(count - len(data))
        if not chunk:
            return None
        data += chunk
    return data


class Session:
    def __init__(self, conn, prefix):
        self.conn = conn
        self.prefix = prefix
        self.lock = threading.Lock()
        self.process = None

    def send(self, kind, payload=b""):
        with self.lock:
            try:
                self.conn.sendall(kind + struct.pack(">I", len(payload)) + payload)
            except OSError:
                pass

    def pump(self, stream, kind):
        while True:
            chunk = stream.read1(65536) if hasattr(stream, "read1") else stream.read(65536)
            if not chunk:
                break
            self.send(kind, chunk)

    def start(self, request):
        program = translate(self.prefix, request["program"])
        arguments = [translate(self.prefix, a) for a in request.get("arguments", [])]
        merge = bool(request.get("merge"))
        try:
            self.process = subprocess.Popen(
                [program] + arguments,
                stdin=subprocess.PIPE,
                stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT if merge else subprocess.PIPE,
                start_new_session=True,
            )
        except OSError as error:
            self.send(b"F", str(error).encode())
            return
        self.send(b"R")
        pumps = [threading.Thread(target=self.pump, args=(self.process.stdout, b"O"))]
        if not merge:
            pumps.append(threading.Thread(target=self.pump, args=(self.process.stderr, b"E")))
        for pump in pumps:
            pump.daemon = True
            pump.start()

        def finish():
            code = self.process.wait()
            for pump in pumps:
                pump.join()
            crashed = code < 0
            self.send(b"X", json.dumps({"code": code, "crashed": crashed}).encode())

        threading.Thread(target=finish, daemon=True).start()

    def kill(self):
        if self.process and self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except OSError:
                pass

    def run(self):
        try:
            while True:
                header = read_exact(self.conn, 5)
                if header is None:
                    break
                kind, length = header[:1], struct.unpack(">I", header[1:])[0]
                payload = read_exact(self.conn, length) if length else b""
                if payload is None:
                    break
                if kind == b"S":
                    self.start(json.loads(payload))
                elif kind == b"I" and self.process:
                    try:
                        self.process.stdin.write(payload)
                        self.process.stdin.flush()
                    except OSError:
                        pass
                elif kind == b"C" and self.process:
                    try:
                        self.process.stdin.close()
                    except OSError:
                        pass
                elif kind == b"K":
                    self.kill()
        finally:
            self.kill()
            self.conn.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()

    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    with open(args.port_file + ".part", "w") as out:
        out.write(str(server.getsockname()[1]))
    os.rename(args.port_file + ".part", args.port_file)
    while True:
        conn, _ = server.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=Session(conn, args.prefix).run, daemon=True).start()


if __name__ == "__main__":
    main()
