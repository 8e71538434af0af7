"""A link with a real delay, on the loopback: a TCP relay that takes
connections on one address and passes each to a server on another, holding
every chunk for a fixed time in each direction, as a link between two
machines far apart does. This kernel has no netem; this stands in for it.

    delay_relay.py --to PORT --delay-ms D [--to-host H] [--listen-host H]
                   [--port-file F] [--lifetime S] [--parent PID]

It listens on --listen-host (default 127.0.0.2) on a port the kernel picks,
prints that port on its first line of output (and writes it to --port-file),
and forwards each connection to --to-host:--to (default 127.0.0.1). Every
chunk read from either side is written to the other D ms later, in order;
D = 0 passes it on at once.

  SIGUSR1   a partition: nothing is passed on any more (either way); what
            arrives meanwhile is held, new connections are taken and held
  SIGUSR2   the link is back: everything held is passed on, in order
  SIGTERM   ends the relay and every connection it carries

It ends by itself after --lifetime seconds (default 4 hours) or as soon as
the process --parent is gone, so a test that ends any way at all leaves no
relay behind. Addresses are checked to be loopback ones.
"""
import argparse
import asyncio
import collections
import ipaddress
import os
import signal
import sys
import time


class Link:
    def __init__(self, delay):
        self.delay = delay
        self.partitioned = False
        self.healed = asyncio.Event()
        self.healed.set()
        self.writers = set()

    def partition(self):
        self.partitioned = True
        self.healed.clear()

    def heal(self):
        self.partitioned = False
        self.healed.set()


async def pump(link, reader, writer):
    """Reads from one side and writes to the other, each chunk D s after it
    was read; the reading never waits for the writing, so the delay is a
    link's latency, not a slower line."""
    queue = collections.deque()
    more = asyncio.Event()
    done = False

    async def deliver():
        while True:
            while not queue:
                if done:
                    return
                more.clear()
                await more.wait()
            due, data = queue[0]
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            await link.healed.wait()
            queue.popleft()
            if data is None:
                return
            writer.write(data)
            await writer.drain()

    sender = asyncio.ensure_future(deliver())
    try:
        while True:
            data = await reader.read(65536)
            queue.append((time.monotonic() + link.delay, data or None))
            more.set()
            if not data:
                break
        done = True
        more.set()
        await sender
        if writer.can_write_eof():
            writer.write_eof()
    except (ConnectionError, OSError):
        pass
    finally:
        done = True
        more.set()
        if not sender.done():
            sender.cancel()
        writer.close()


async def serve(args):
    link = Link(args.delay_ms / 1000)
    loop = asyncio.get_running_loop()
    loop.add_signal_handler(signal.SIGUSR1, link.partition)
    loop.add_signal_handler(signal.SIGUSR2, link.heal)
    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_signal_handler(signal.SIGINT, stop.set)

    async def connection(client_reader, client_writer):
        link.writers.add(client_writer)
        try:
            # A partition holds the connection to the server too.
            await link.healed.wait()
            server_reader, server_writer = await asyncio.open_connection(args.to_host, args.to)
        except OSError:
            client_writer.close()
            link.writers.discard(client_writer)
            return
        link.writers.add(server_writer)
        try:
            await asyncio.gather(pump(link, client_reader, server_writer), pump(link, server_reader, client_writer))
        finally:
            link.writers.discard(client_writer)
            link.writers.discard(server_writer)

    server = await asyncio.start_server(connection, args.listen_host, 0)
    port = server.sockets[0].getsockname()[1]
    if args.port_file:
        with open(args.port_file + ".tmp", "w") as f:
            f.write(f"{port}\n")
        os.replace(args.port_file + ".tmp", args.port_file)
    print(port, flush=True)

    async def guard():
        end = time.monotonic() + args.lifetime
        while time.monotonic() < end:
            if args.parent and not os.path.exists(f"/proc/{args.parent}"):
                break
            await asyncio.sleep(1)
        stop.set()

    watchdog = asyncio.ensure_future(guard())
    await stop.wait()
    watchdog.cancel()
    server.close()
    for w in list(link.writers):
        w.close()


def loopback(host):
    if not ipaddress.ip_address(host).is_loopback:
        raise argparse.ArgumentTypeError(f"{host} is not a loopback address")
    return host


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--to", type=int, required=True)
    parser.add_argument("--to-host", type=loopback, default="127.0.0.1")
    parser.add_argument("--listen-host", type=loopback, default="127.0.0.2")
    parser.add_argument("--delay-ms", type=float, required=True)
    parser.add_argument("--port-file")
    parser.add_argument("--lifetime", type=float, default=4 * 3600)
    parser.add_argument("--parent", type=int)
    args = parser.parse_args()
    asyncio.run(serve(args))
    return 0


if __name__ == "__main__":
    sys.exit(main())
