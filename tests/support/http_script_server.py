#!/usr/bin/python3
"""A scripted HTTP server on 127.0.0.1 (and 127.0.0.2, same port) for the HTTP read tests.

Each request path picks one exact reply (see REPLIES and the prefixed routes in reply_for). The server
writes its port, its process id and the port of a listener that
never accepts to --port-file once it listens and exits after --idle seconds without a request, or at
the latest after --lifetime seconds.
"""

import argparse
import os
import socket
import sys
import threading
import time

last_activity = time.monotonic()
# Requests seen so far per path of the stateful routes.
seen = {}
seen_lock = threading.Lock()


def pattern(size):
    """Bytes 0..size-1 of the test pattern: byte i is i * 7 mod 251."""
    block = bytes((i * 7) % 251 for i in range(251))
    whole = block * (size // 251 + 1)
    return whole[:size]


def reply(status, fields, body=b""):
    head = status + "\r\n" + "".join(f"{name}: {value}\r\n" for name, value in fields) + "\r\n"
    return head.encode("latin-1") + body


def chunked(pieces):
    out = b""
    for piece in pieces:
        out += f"{len(piece):x}\r\n".encode() + piece + b"\r\n"
    return out + b"0\r\nX-Trailer: done\r\n\r\n"


def range_start(request):
    """The S of a "Range: bytes=S-" header of the request, or None."""
    for line in request.decode("latin-1").split("\r\n")[1:]:
        name, _, value = line.partition(":")
        value = value.strip()
        if name.strip().lower() == "range" and value.startswith("bytes=") and value.endswith("-"):
            return int(value[6:-1])
    return None


def ranged(path, request, size, cut_times, wrong_start, chunk=0):
    """The pattern of size bytes honouring a Range request; the first cut_times requests of path send only
    half of what they announce; with wrong_start a range is answered from byte 0; with chunk the body goes
    in chunks of that many bytes."""
    with seen_lock:
        count = seen.get(path, 0)
        seen[path] = count + 1
    start = range_start(request)
    body = pattern(size)
    if start is None:
        status, fields = "HTTP/1.1 200 OK", []
    elif start >= size:
        return reply("HTTP/1.1 416 Range Not Satisfiable", [("Content-Range", f"bytes */{size}"),
                                                            ("Content-Length", 0)])
    else:
        if wrong_start:
            start = 0
        status, fields = "HTTP/1.1 206 Partial Content", [("Content-Range", f"bytes {start}-{size - 1}/{size}")]
        body = body[start:]
    if chunk:
        coded = chunked([body[i:i + chunk] for i in range(0, len(body), chunk)])
        head = reply(status, fields + [("Transfer-Encoding", "chunked")])
        return head + (coded[:len(coded) // 2] if count < cut_times else coded)
    head = reply(status, fields + [("Content-Length", len(body))])
    if count < cut_times:
        return head + body[:len(body) // 2]
    return head + body


def overlong(path, request, size, times, coding):
    """The pattern of size bytes honouring a Range request, whose first times range replies run past their
    Content-Range (the body padded to 100 bytes with "x"): coding "close" announces no length and ends at
    the close, "chunked" sends one chunk, "length" gives the padded body's Content-Length."""
    with seen_lock:
        count = seen.get(path, 0)
        seen[path] = count + 1
    start = range_start(request)
    body = pattern(size)
    if start is None:
        return reply("HTTP/1.1 200 OK", [("Content-Length", size)], body)
    body = body[start:]
    if count < times:
        body = body + b"x" * max(0, 100 - len(body))
    fields = [("Content-Range", f"bytes {start}-{size - 1}/{size}")]
    if coding == "chunked":
        return reply("HTTP/1.1 206 Partial Content", fields + [("Transfer-Encoding", "chunked")], chunked([body]))
    if coding == "length":
        fields.append(("Content-Length", len(body)))
    return reply("HTTP/1.1 206 Partial Content", fields, body)


def short_ranges(request, size, step):
    """The pattern of size bytes whose range replies cover at most step bytes each."""
    start = range_start(request)
    body = pattern(size)
    if start is None:
        return reply("HTTP/1.1 200 OK", [("Content-Length", size)], body)
    end = min(size, start + step)
    return reply("HTTP/1.1 206 Partial Content", [("Content-Range", f"bytes {start}-{end - 1}/{size}"),
                                                  ("Content-Length", end - start)], body[start:end])


def reply_for(path, request, port):
    """The bytes to send (or a callable taking the connection) for one request."""
    if path.startswith("/cut/"):
        # /cut/TAG/SIZE/TIMES: the first TIMES requests break off halfway.
        _, _, tag, size, times = path.split("/")
        return ranged(path, request, int(size), int(times), False)
    if path.startswith("/chunked-cut/"):
        # /chunked-cut/TAG/SIZE/TIMES: as /cut/, the body in chunks of 65,536 bytes.
        _, _, tag, size, times = path.split("/")
        return ranged(path, request, int(size), int(times), False, 65536)
    if path.startswith("/overlong/"):
        # /overlong/CODING/TAG/SIZE/TIMES: the first TIMES range replies run past their Content-Range.
        _, _, coding, tag, size, times = path.split("/")
        return overlong(path, request, int(size), int(times), coding)
    if path.startswith("/short-ranges/"):
        # /short-ranges/SIZE/STEP: every range reply covers at most STEP bytes.
        _, _, size, step = path.split("/")
        return short_ranges(request, int(size), int(step))
    if path == "/bad-chunk-after":
        # One good chunk, then a size that is not hexadecimal; a range is honoured in the header.
        start = range_start(request)
        status, fields = "HTTP/1.1 200 OK", []
        if start is not None:
            status, fields = "HTTP/1.1 206 Partial Content", [("Content-Range", f"bytes {start}-99999/100000")]
        return reply(status, fields + [("Transfer-Encoding", "chunked")], b"5\r\nhello\r\nzz\r\nworld\r\n")
    if path.startswith("/wrong-range/"):
        # /wrong-range/TAG/SIZE: ranges are answered from byte 0.
        _, _, tag, size = path.split("/")
        return ranged(path, request, int(size), 0, True)
    if path.startswith("/odd-redirect/"):
        # /odd-redirect/PORT/PATH: a redirect to http://127.0.0.1:PORT/PATH whose header carries bytes
        # that are not UTF-8 (Latin-1 letters, a lone 0xFF).
        _, _, target, rest = path.split("/", 3)
        return reply("HTTP/1.1 302 Found", [("Location", f"http://127.0.0.1:{target}/{rest}"),
                                            ("X-Note", "caf\xe9 \xff"), ("Content-Length", 0)])
    if path == "/echo" or path.startswith("/echo/") or path.startswith("/echo?"):
        return reply("HTTP/1.1 200 OK", [("Content-Length", len(request))], request)
    if path.startswith("/short/"):
        # A body cut short at any path below /short/ (an index fetched from there).
        return reply("HTTP/1.1 200 OK", [("Content-Length", 100)], b"only ten!!")
    if path.startswith("/pattern/"):
        size = int(path.split("/")[2])
        return reply("HTTP/1.1 200 OK", [("Content-Length", size)], pattern(size))
    if path.startswith("/loop/"):
        n = int(path.split("/")[2])
        return reply("HTTP/1.1 302 Found", [("Location", f"/loop/{n + 1}")])
    if path.startswith("/hops/"):
        # /hops/N redirects N times, then echoes.
        n = int(path.split("/")[2])
        target = "/echo" if n <= 1 else f"/hops/{n - 1}"
        return reply("HTTP/1.1 307 Temporary Redirect", [("Location", target)])
    replies = {
        "/empty": reply("HTTP/1.1 200 OK", [("Content-Length", 0)]),
        "/lower-case": reply("HTTP/1.1 200 OK", [("content-length", 5), ("last-modified",
                             "Fri, 02 Jan 1970 01:00:00 +0100")], b"hello"),
        "/caps-location": reply("HTTP/1.1 301 Moved", [("LOCATION", "/pattern/10")]),
        "/no-location": reply("HTTP/1.1 302 Found", [("Content-Length", 0)]),
        "/location-on-200": reply("HTTP/1.1 200 OK", [("Location", "/echo"), ("Content-Length", 0)]),
        "/slash-redirect": reply("HTTP/1.1 302 Found", [("Location", "/echo")]),
        "/other-host": reply("HTTP/1.1 303 See Other", [("Location", f"http://127.0.0.2:{port}/echo")]),
        "/same-host-caps": reply("HTTP/1.1 302 Found", [("Location", f"http://127.0.0.1:{port}/echo")]),
        "/to-https": reply("HTTP/1.1 302 Found", [("Location", f"https://u:secret@127.0.0.1:{port}/echo")]),
        "/to-ftp": reply("HTTP/1.1 302 Found", [("Location", "ftp://127.0.0.1/x")]),
        "/unsafe-location": reply("HTTP/1.1 302 Found", [("Location", "/echo/a b\xe9%zz")]),
        "/not-found": reply("HTTP/1.1 404 Not Found", [("Content-Length", 0)]),
        "/http2": b"HTTP/2 200\r\n\r\n",
        "/bare-cr": b"HTTP/1.1 200 OK\rContent-Length: 0\r\n\r\n",
        "/chunked": reply("HTTP/1.1 200 OK", [("Transfer-Encoding", "Chunked"), ("Content-Length", 3)],
                          chunked([b"hello ", b"chunked", b" world" * 20000])),
        "/bad-chunk": reply("HTTP/1.1 200 OK", [("Transfer-Encoding", "chunked")], b"zz\r\nhello\r\n"),
        "/gzip-coding": reply("HTTP/1.1 200 OK", [("Transfer-Encoding", "gzip, chunked")], b""),
        "/short": reply("HTTP/1.1 200 OK", [("Content-Length", 100)], b"only ten!!"),
        "/until-close": reply("HTTP/1.0 200 OK", [("Last-Modified", "Tue, 15 Dec 2026 20:05:09 GMT")],
                              b"body without a length"),
        "/bad-length": reply("HTTP/1.1 200 OK", [("Content-Length", "12abc")], b"x"),
        "/drop": b"",
        "/stall-header": ("stall", b"HTTP/1.1 200 OK\r\n"),
        "/stall-body": ("stall", reply("HTTP/1.1 200 OK", [("Content-Length", 10)], b"abc")),
        # Accepts and reads the request, then sends nothing for 20 seconds.
        "/silent": ("stall", b"", 20),
        # A body of 100000 bytes sent one byte every 200 ms, for as long as the client stays.
        "/trickle": ("trickle", reply("HTTP/1.1 200 OK", [("Content-Length", 100000)]), 0.2),
    }
    return replies.get(path, reply("HTTP/1.1 404 Not Found", [("Content-Length", 0)]))


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data and len(data) < 65536:
        piece = conn.recv(4096)
        if not piece:
            break
        data += piece
    return data


def serve(conn, port):
    global last_activity
    try:
        conn.settimeout(10)
        request = read_request(conn)
        last_activity = time.monotonic()
        line = request.split(b"\r\n", 1)[0].decode("latin-1")
        parts = line.split(" ")
        path = parts[1] if len(parts) >= 2 else "/"
        answer = reply_for(path, request, port)
        if isinstance(answer, tuple) and answer[0] == "trickle":
            conn.sendall(answer[1])
            for _ in range(100000):
                time.sleep(answer[2])
                conn.sendall(b"t")
                last_activity = time.monotonic()
        elif isinstance(answer, tuple):
            conn.sendall(answer[1])
            time.sleep(answer[2] if len(answer) > 2 else 6)
        else:
            conn.sendall(answer)
    except OSError:
        pass
    finally:
        try:
            conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        conn.close()


def accept_loop(listener, port):
    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        threading.Thread(target=serve, args=(conn, port), daemon=True).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--idle", type=float, default=60)
    parser.add_argument("--lifetime", type=float, default=600)
    args = parser.parse_args()

    first = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    first.bind(("127.0.0.1", 0))
    port = first.getsockname()[1]
    second = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    second.bind(("127.0.0.2", port))
    for listener in (first, second):
        listener.listen(64)
        threading.Thread(target=accept_loop, args=(listener, port), daemon=True).start()

    # A listener that never accepts: once its one queue slot is taken, connections to it hang.
    stuck = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    stuck.bind(("127.0.0.1", 0))
    stuck.listen(0)

    temporary = args.port_file + ".tmp"
    with open(temporary, "w") as f:
        f.write(f"{port}\n{os.getpid()}\n{stuck.getsockname()[1]}\n")
    os.rename(temporary, args.port_file)

    started = time.monotonic()
    while time.monotonic() - last_activity < args.idle and time.monotonic() - started < args.lifetime:
        time.sleep(0.2)
    sys.exit(0)


if __name__ == "__main__":
    main()
