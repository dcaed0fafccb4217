#!/usr/bin/env python3
"""A minimal stand-in for the account service, for black-box runs of the application.

Modes: "forced-sign-out" answers the first user-record request with code 1507 (too many devices) and
every later one normally; "slow" answers every request after --delay seconds. Each request is appended to
the log file as one JSON line with its arrival time.
"""
import argparse
import json
import os
import threading
import time
import uuid
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

parser = argparse.ArgumentParser()
parser.add_argument("--mode", choices=["forced-sign-out", "slow"], required=True)
parser.add_argument("--log", required=True)
parser.add_argument("--port-file", required=True)
parser.add_argument("--delay", type=float, default=7.0)
args = parser.parse_args()

lock = threading.Lock()
user_fetches = 0


def envelope(data=None, code=0, message=""):
    return {"code": code, "message": message, "data": data}


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *_):
        pass

    def answer(self):
        global user_fetches
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        path = self.path.split("?", 1)[0]
        with lock, open(args.log, "a", encoding="utf-8") as log:
            log.write(json.dumps({"time": time.time(), "method": self.command, "path": path, "body": body}) + "\n")
        if args.mode == "slow":
            time.sleep(args.delay)
        reply = envelope()
        if path == "/api/v1/login":
            account = json.loads(body or "{}").get("account", "")
            reply = envelope({"id": "7", "username": "device", "account": account, "token": "tok-" + uuid.uuid4().hex,
                              "is_login_uid": True, "uuid": str(uuid.uuid4())})
        elif path == "/api/v1/auth/user":
            with lock:
                user_fetches += 1
                first = user_fetches == 1
            if first and args.mode == "forced-sign-out":
                reply = envelope(code=1507, message="")
            else:
                reply = envelope({"id": "7", "username": "device", "net_speed": 5, "source": "HK", "uuid": str(uuid.uuid4())})
        payload = json.dumps(reply).encode()
        try:
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            self.wfile.write(payload)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client gave up waiting

    do_GET = answer
    do_POST = answer


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(args.port_file + ".tmp", "w", encoding="utf-8") as f:
    f.write(str(server.server_address[1]))
os.replace(args.port_file + ".tmp", args.port_file)
server.serve_forever()
