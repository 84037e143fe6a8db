#!/usr/bin/python3
"""A host agent written from docs/protocols.md alone. It shares no code with the system.

It reaches the broker at the URL in $BROKER_URL."""

import argparse
import contextlib
import json
import os
import pathlib
import signal
import sys
import uuid

import kombu

REQUESTS = kombu.Exchange("kso_agent", "topic", durable=False, auto_delete=False)
SERVER_TOPIC = "kestro_agent_server"


def queue(name, exchange=None, key=None, **options):
    return kombu.Queue(name, exchange, key or name, durable=False, auto_delete=False, **options)


def expiring(name, exchange=None, key=None):
    return queue(name, exchange, key, queue_arguments={"x-expires": 1800000})


def broadcasts(topic):
    return kombu.Exchange(f"{topic}_fanout", "fanout", durable=False, auto_delete=True)


def call_at_once(connection, requests, properties):
    """Sends all of the requests before it waits for the first reply."""
    ids = [uuid.uuid4().hex for _ in requests]
    results = {}

    def take(reply, message):
        message.ack()
        results[reply["msg_id"]] = reply["result"]

    queues = [expiring(f"reply_{msg_id}") for msg_id in ids]
    with kombu.Consumer(connection, queues, callbacks=[take], accept=["json"]):
        for request, msg_id in zip(requests, ids):
            body = {**request, "msg_id": msg_id}
            connection.Producer().publish(body, SERVER_TOPIC, exchange=REQUESTS, **properties)
        while len(results) < len(ids):
            connection.drain_events(timeout=60)
    return [results[msg_id] for msg_id in ids]


def call(connection, options):
    """Reads a list of requests for the agent server, and prints the list of their results. With
    --user-id, each request names the broker user of the connection."""
    requests = json.load(sys.stdin)
    batches = [requests] if options.at_once else [[request] for request in requests]
    properties = {"user_id": connection.userid} if options.user_id else {}
    results = [
        result for batch in batches for result in call_at_once(connection, batch, properties)
    ]
    json.dump(results, sys.stdout)


def serve(connection, options):
    """Appends each message to FOLDER/received, which it creates once it listens. It answers with
    the JSON in FOLDER/<method>, and not at all while there is no such file."""
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
    topic = options.topic
    own_queues = [
        queue(f"{topic}.{options.name}", REQUESTS),
        expiring(f"{topic}_fanout_{uuid.uuid4().hex}", broadcasts(topic), topic),
    ]
    queues = [queue(topic, REQUESTS), *own_queues]

    def take(request, message):
        message.ack()
        print(json.dumps(request), file=received, flush=True)
        answer = options.folder / request["method"]
        if "msg_id" in request and answer.exists():
            reply = {"result": json.loads(answer.read_text()), "msg_id": request["msg_id"]}
            connection.Producer().publish(reply, f"reply_{request['msg_id']}")

    with kombu.Consumer(connection, queues, callbacks=[take], accept=["json"]):
        with open(options.folder / "received", "w") as received:
            while not signal.sigpending():
                with contextlib.suppress(TimeoutError):
                    connection.drain_events(timeout=0.05)
    for own_queue in own_queues:
        own_queue(connection).delete()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    commands = parser.add_subparsers(required=True)
    caller = commands.add_parser("call", description=call.__doc__)
    caller.add_argument("--at-once", action="store_true")
    caller.add_argument("--user-id", action="store_true")
    caller.set_defaults(run=call)
    server = commands.add_parser("serve", description=serve.__doc__)
    server.add_argument("topic")
    server.add_argument("name")
    server.add_argument("folder", type=pathlib.Path)
    server.set_defaults(run=serve)
    options = parser.parse_args()
    with kombu.Connection(os.environ["BROKER_URL"]) as connection:
        options.run(connection, options)


if __name__ == "__main__":
    main()
