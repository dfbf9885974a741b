"""Django for the integration tests: configured once, sqlite in memory as the default
database, the test app's tables created for the session; and the `database` fixture, which runs
a test once on sqlite and once on a throwaway PostgreSQL server started for the session."""

import atexit
import importlib.util
import os
import pathlib
import sys

import django
import pytest
from django.conf import settings

_HERE = pathlib.Path(__file__).resolve().parent
if str(_HERE) not in sys.path:
    sys.path.insert(0, str(_HERE))

if not settings.configured:
    settings.configure(
        DEBUG=False,
        USE_TZ=True,
        TIME_ZONE="UTC",
        DATABASES={"default": {"ENGINE": "django.db.backends.sqlite3", "NAME": ":memory:"}},
        INSTALLED_APPS=["testapp"],
        DEFAULT_AUTO_FIELD="django.db.models.AutoField",
    )
    django.setup()


# This file takes the module name "conftest" from tests/conftest.py for the test modules below
# it, so the shared helpers are re-exported here for `from conftest import raises_with`.
def _shared_helpers():
    spec = importlib.util.spec_from_file_location("tevrin_shared_conftest", _HERE.parent / "conftest.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


_shared = _shared_helpers()
raises_with = _shared.raises_with
CATCH_A_FAULT = _shared.CATCH_A_FAULT


def _create_tables(alias, extra_models=()):
    from django.apps import apps
    from django.db import connections

    with connections[alias].schema_editor() as editor:
        for model in apps.get_app_config("testapp").get_models():
            if model._meta.managed:
                editor.create_model(model)
        for model in extra_models:
            editor.create_model(model)


@pytest.fixture(scope="session", autouse=True)
def django_tables():
    _create_tables("default")
    yield


POSTGRESQL = "postgresql"


def _start_postgresql():
    """Starts the server and registers it as the database alias "postgresql"; returns the
    server, or raises postgresql_server.Unavailable."""
    import postgresql_server
    from django.db import connections

    try:
        import psycopg  # noqa: F401
    except ImportError as e:
        raise postgresql_server.Unavailable(f"psycopg cannot be imported: {e}") from None
    server = postgresql_server.Server()
    atexit.register(server.stop)  # also when the session ends abnormally
    server.start()
    settings.DATABASES[POSTGRESQL] = server.database_settings()
    connections.settings[POSTGRESQL] = connections.configure_settings(
        {"default": settings.DATABASES["default"], POSTGRESQL: settings.DATABASES[POSTGRESQL]})[POSTGRESQL]
    try:
        connections[POSTGRESQL].ensure_connection()
    except Exception as e:
        raise postgresql_server.Unavailable(f"cannot connect: {e}\n{server.log_tail()}") from None
    from testapp import models

    # A CharField without max_length is a real unlimited varchar here (sqlite has no such column).
    _create_tables(POSTGRESQL, extra_models=models.POSTGRESQL_ONLY)
    return server


@pytest.fixture(scope="session")
def postgresql_alias():
    """The alias of the session's PostgreSQL server. Where the server cannot be had the test is
    skipped with the reason, except under CI=true, where that fails the test."""
    import postgresql_server
    from django.db import connections

    try:
        server = _start_postgresql()
    except postgresql_server.Unavailable as e:
        if os.environ.get("CI") == "true":
            pytest.fail(f"PostgreSQL is required under CI=true: {e}", pytrace=False)
        pytest.skip(f"PostgreSQL unavailable: {e}")
    yield POSTGRESQL
    connections[POSTGRESQL].close()
    server.stop()


class Database:
    """One database of the `database` fixture: its alias and a few helpers."""

    def __init__(self, alias):
        from django.db import connections

        self.alias = alias
        self.vendor = connections[alias].vendor

    def __repr__(self):
        return f"Database({self.vendor})"

    def saved(self, model_class, **values):
        """A new instance saved and loaded back, so its values are what the database hands over."""
        created = model_class(**values)
        created.save(using=self.alias)
        return model_class.objects.using(self.alias).get(pk=created.pk)

    def objects(self, model_class):
        return model_class.objects.using(self.alias)


@pytest.fixture(params=["sqlite", POSTGRESQL])
def database(request):
    """Each test once per database, inside a transaction that is rolled back afterwards."""
    from django.db import transaction

    alias = "default" if request.param == "sqlite" else request.getfixturevalue("postgresql_alias")
    with transaction.atomic(using=alias):
        yield Database(alias)
        transaction.set_rollback(True, using=alias)
