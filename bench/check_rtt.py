#!/usr/bin/env python3
"""tarnwk -c beside a minimal poplib script over a link with a round-trip time (default 30 ms).

N generated mails (30 % from the senders of the deny list; the mails of bench/check_vs_poplib.py)
are served by the Dovecot fixture (build/bench/bench_server); both sides reach it through a delay
proxy of this script's own on 127.0.0.1, which holds every piece of data for half the round-trip
time in each direction and counts the round trips (each connection, and each time the client sends
after the server has answered) and the command lines. The proxy can hide PIPELINING from the
server's CAPA answer (--no-pipelining), so that the exchange without it is measured the same way.
tarnwk checks its mailbox twice (the first check, then a recheck that finds nothing new); the
poplib script does the same on its own copy. Afterwards both mailboxes must hold exactly the good
mails.

    bench/check_rtt.py [--build build] [--rtt-ms 30] [--no-pipelining] [N ...]   (default N: 200)

Exit status 0 when every run left exactly the mails it should.
"""

import asyncio
import os
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_vs_poplib as base  # noqa: E402

PROXY_LIMIT_SECONDS = 1800  # the proxy stops by itself after this long


class DelayProxy:
    """A TCP proxy on 127.0.0.1 in front of 127.0.0.1:target with a fixed delay each way."""

    def __init__(self, target, rtt_ms, hide_pipelining):
        self.target = target
        self.delay = rtt_ms / 2000.0
        self.hide = hide_pipelining
        self.round_trips = 0
        self.commands = 0
        self.loop = asyncio.new_event_loop()
        self.ready = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()
        self.ready.wait()

    def reset(self):
        counts = (self.round_trips, self.commands)
        self.round_trips = self.commands = 0
        return counts

    def _run(self):
        asyncio.set_event_loop(self.loop)
        self.server = self.loop.run_until_complete(asyncio.start_server(self._serve, "127.0.0.1", 0))
        self.port = self.server.sockets[0].getsockname()[1]
        self.loop.call_later(PROXY_LIMIT_SECONDS, self.loop.stop)
        self.ready.set()
        self.loop.run_forever()

    def stop(self):
        self.loop.call_soon_threadsafe(self.loop.stop)
        self.thread.join(timeout=10)

    async def _serve(self, client_reader, client_writer):
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", self.target)
        self.round_trips += 1  # the connection itself
        state = {"answered": True}

        async def pump(reader, writer, upstream):
            queue = asyncio.Queue()

            async def send():
                while True:
                    due, data = await queue.get()
                    if data is None:
                        break
                    wait = due - time.monotonic()
                    if wait > 0:
                        await asyncio.sleep(wait)
                    writer.write(data)
                    await writer.drain()
                writer.close()

            sender = asyncio.ensure_future(send())
            try:
                while True:
                    data = await reader.read(65536)
                    if not data:
                        break
                    if upstream:
                        self.commands += data.count(b"\n")
                        if state["answered"]:
                            self.round_trips += 1
                            state["answered"] = False
                    else:
                        state["answered"] = True
                        if self.hide:
                            data = data.replace(b"\r\nPIPELINING\r\n", b"\r\n")
                    queue.put_nowait((time.monotonic() + self.delay, data))
            except ConnectionError:
                pass
            queue.put_nowait((0, None))
            await sender

        # The greeting comes first: the client's first command is a round trip of its own.
        state["answered"] = False
        await asyncio.gather(pump(client_reader, server_writer, True), pump(server_reader, client_writer, False),
                             return_exceptions=True)


def bench(build, count, seed, rtt_ms, hide):
    with tempfile.TemporaryDirectory(prefix="tarnwk-rtt-") as root:
        mails = os.path.join(root, "mails")
        os.makedirs(mails)
        good, size = base.write_mails(mails, count, seed)
        server = base.Server(os.path.join(build, "bench", "bench_server"), mails)
        proxy = DelayProxy(server.port, rtt_ms, hide)
        try:
            listed = set(base.LISTED)
            tarn = base.Program(build, root, "prog", proxy.port, "tarn", base.LISTED)
            seen = set()
            rows = []
            for label in ("first check", "recheck"):
                proxy.reset()
                t = tarn.check()
                trips, commands = proxy.reset()
                started = time.perf_counter()
                base.poplib_check(proxy.port, "plib", listed, seen)
                p = time.perf_counter() - started
                ptrips, pcommands = proxy.reset()
                rows.append((label, t, trips, commands, p, ptrips, pcommands))
            left = {user: base.message_ids(server.port, user) for user in ("tarn", "plib")}
        finally:
            proxy.stop()
            server.stop()

    spam = count - len(good)
    print(f"N = {count} mails ({spam} from listed senders, {size / 1e6:.1f} MB), round trip {rtt_ms} ms, "
          f"PIPELINING {'hidden' if hide else 'offered'}")
    print(f"  {'':14}{'tarnwk -c':>10}{'trips':>7}{'cmds':>6}{'poplib':>10}{'trips':>7}{'cmds':>6}")
    for label, t, trips, commands, p, ptrips, pcommands in rows:
        print(f"  {label:14}{t:9.2f}s{trips:7d}{commands:6d}{p:9.2f}s{ptrips:7d}{pcommands:6d}")
    ok = {"tarnwk": left["tarn"] == good, "poplib": left["plib"] == good}
    return base.report_mails_left(ok)


def main():
    def pipelining_arguments(parser):
        parser.add_argument("--rtt-ms", type=float, default=30.0)
        parser.add_argument("--no-pipelining", action="store_true", help="hide PIPELINING from the CAPA answer")

    args = base.parse_bench_args(__doc__.splitlines()[0], 200, pipelining_arguments)
    build = args.build
    ok = True
    for count in args.counts:
        ok = bench(build, count, args.seed, args.rtt_ms, args.no_pipelining) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
