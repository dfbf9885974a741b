"""A throwaway PostgreSQL server for the test session: a fresh data directory in a temporary
folder, listening only on a Unix socket in that folder, stopped and removed at the end.

The server refuses to run as root, so under root the folder is handed to the `postgres` user
and the server programs run as that user. Nothing here touches a cluster of the machine's own.
"""

import glob
import os
import pwd
import shutil
import subprocess
import tempfile


class Unavailable(Exception):
    """PostgreSQL cannot be had on this machine; the message says why."""


def _server_bin_dir():
    # Debian keeps the server programs out of PATH, one folder per major version.
    candidates = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"), reverse=True)
    on_path = shutil.which("initdb")
    if on_path:
        candidates.append(on_path)
    for initdb in candidates:
        folder = os.path.dirname(os.path.realpath(initdb))
        if os.access(os.path.join(folder, "pg_ctl"), os.X_OK):
            return folder
    raise Unavailable("no PostgreSQL server programs (initdb, pg_ctl) found; install Debian's 'postgresql'")


class Server:
    def __init__(self):
        self.bin_dir = _server_bin_dir()
        self.root = None
        self.data = None
        self.started = False
        self._as_user = []

    def _run(self, program, *args):
        command = self._as_user + [os.path.join(self.bin_dir, program), *args]
        # The server is not ours to instrument: no preloaded sanitizer runtime for it.
        env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "PYTHONMALLOC")}
        done = subprocess.run(command, capture_output=True, text=True, cwd=self.root, env=env)
        if done.returncode != 0:
            raise Unavailable(f"{program} failed ({done.returncode}): {(done.stderr or done.stdout).strip()[-800:]}")
        return done

    def start(self):
        self.root = tempfile.mkdtemp(prefix="tevrin-pg-")
        if os.geteuid() == 0:
            try:
                owner = pwd.getpwnam("postgres")
            except KeyError:
                raise Unavailable("running as root and there is no 'postgres' user to run the server") from None
            os.chown(self.root, owner.pw_uid, owner.pw_gid)
            runuser = shutil.which("runuser")
            if not runuser:
                raise Unavailable("running as root and 'runuser' is missing")
            self._as_user = [runuser, "-u", "postgres", "--"]
        self.data = os.path.join(self.root, "data")
        self._run("initdb", "-D", self.data, "-U", "tevrin", "--auth=trust", "-E", "UTF8", "--no-locale", "--no-sync")
        options = f"-c listen_addresses='' -c unix_socket_directories='{self.root}' -c fsync=off -c full_page_writes=off"
        self._run("pg_ctl", "-D", self.data, "-l", os.path.join(self.root, "server.log"), "-o", options, "-w", "-t",
                  "60", "start")
        self.started = True
        return self

    def log_tail(self):
        try:
            with open(os.path.join(self.root, "server.log")) as log:
                return log.read()[-2000:]
        except OSError:
            return ""

    def database_settings(self):
        return {
            "ENGINE": "django.db.backends.postgresql",
            "NAME": "postgres",
            "USER": "tevrin",
            "HOST": self.root,
            "PORT": "5432",
            "TEST": {"NAME": "postgres"},
        }

    def stop(self):
        try:
            if self.started:
                self._run("pg_ctl", "-D", self.data, "-m", "immediate", "-w", "stop")
                self.started = False
        finally:
            if self.root:
                shutil.rmtree(self.root, ignore_errors=True)
                self.root = None
