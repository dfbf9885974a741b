"""Django for the integration tests: configured once, sqlite in memory, the test app's tables
created for the session."""

import importlib.util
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


@pytest.fixture(scope="session", autouse=True)
def django_tables():
    from django.apps import apps
    from django.db import connection

    with connection.schema_editor() as editor:
        for model in apps.get_app_config("testapp").get_models():
            if model._meta.managed:
                editor.create_model(model)
    yield
