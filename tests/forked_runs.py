"""Runs risky calls where a crash cannot take the test run with it.

A `ForkedRunner` starts one clean interpreter (under PYTHONMALLOC=debug, which poisons freed
memory, unless the run is sanitized, where the sanitizer watches memory itself). For every job
that interpreter forks a child, the child runs `module.function(*args)` and sends back its
pickled result, and the child then exits; so no job sees what an earlier one left behind
(planted sys.modules entries, per-thread caches), and a child that dies only costs its own job.
The runner reports such a death as `ChildDied`, with the signal and what the child wrote to
standard error, so the caller can fail with its own reproducer.
"""

import importlib
import os
import pickle
import select
import signal
import struct
import subprocess
import sys
import tempfile

_TESTS = os.path.dirname(os.path.abspath(__file__))
_SEARCH_PATH = [_TESTS, os.path.join(_TESTS, "core")]


class ChildDied(Exception):
    def __init__(self, how, stderr):
        super().__init__(f"the child {how}\n--- its standard error ---\n{stderr}")
        self.how = how
        self.stderr = stderr


def _send(stream, obj):
    data = pickle.dumps(obj)
    stream.write(struct.pack("<Q", len(data)) + data)
    stream.flush()


def _receive(stream):
    head = stream.read(8)
    if len(head) < 8:
        return None
    (size,) = struct.unpack("<Q", head)
    return pickle.loads(stream.read(size))


def _died_how(status):
    if os.WIFSIGNALED(status):
        return f"was killed by {signal.Signals(os.WTERMSIG(status)).name}"
    return f"exited with status {os.WEXITSTATUS(status)} before answering"


class ForkedRunner:
    def __init__(self, timeout=60.0, extra_env=None):
        self.timeout = timeout
        env = dict(os.environ, **(extra_env or {}))
        if not env.get("TEVRIN_SANITIZED"):
            env["PYTHONMALLOC"] = "debug"
        env["PYTHONFAULTHANDLER"] = "1"
        self._stderr = tempfile.TemporaryFile()
        self._proc = subprocess.Popen([sys.executable, os.path.abspath(__file__)], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, stderr=self._stderr, env=env)

    def run(self, module, function, *args):
        """module.function(*args) in a fresh child: its result, its exception re-raised here as
        it was raised there, or ChildDied."""
        self._stderr.seek(0)
        self._stderr.truncate()
        _send(self._proc.stdin, (module, function, args))
        ready, _, _ = select.select([self._proc.stdout], [], [], self.timeout)
        if not ready:
            self.close()
            raise ChildDied(f"did not answer within {self.timeout} s", self._child_stderr())
        answer = _receive(self._proc.stdout)
        if answer is None:
            raise ChildDied("took the runner down with it", self._child_stderr())
        kind, value = answer
        if kind == "result":
            return value
        if kind == "raised":
            raise value
        raise ChildDied(value, self._child_stderr())

    def _child_stderr(self):
        self._stderr.seek(0)
        return self._stderr.read().decode(errors="replace")

    def close(self):
        if self._proc.poll() is None:
            self._proc.kill()
        self._proc.wait()
        self._stderr.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def _serve():
    sys.path[:0] = _SEARCH_PATH
    jobs = sys.stdin.buffer
    answers = sys.stdout.buffer
    while (job := _receive(jobs)) is not None:
        module, function, args = job
        try:
            target = getattr(importlib.import_module(module), function)  # imported once, before forking
        except BaseException as e:  # noqa: BLE001 - handed back to the caller
            _send(answers, ("raised", e))
            continue
        reader, writer = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(reader)
            try:
                answer = ("result", target(*args))
            except BaseException as e:  # noqa: BLE001 - handed back to the caller
                answer = ("raised", e)
            try:
                data = pickle.dumps(answer)
            except Exception as e:  # noqa: BLE001 - an unpicklable exception or result
                data = pickle.dumps(("raised", RuntimeError(f"unpicklable answer: {answer!r}: {e}")))
            with os.fdopen(writer, "wb") as out:
                out.write(data)
            os._exit(0)
        os.close(writer)
        chunks = []
        while True:
            chunk = os.read(reader, 1 << 16)
            if not chunk:
                break
            chunks.append(chunk)
        os.close(reader)
        _, status = os.waitpid(pid, 0)
        if chunks and os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0:
            answers.write(struct.pack("<Q", sum(map(len, chunks))))
            for chunk in chunks:
                answers.write(chunk)
            answers.flush()
        else:
            _send(answers, ("died", _died_how(status)))


if __name__ == "__main__":
    _serve()
