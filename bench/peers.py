"""Serializers a Django developer would pick instead, each set up for the benchmark records.
A peer that is not installed is skipped."""

import datetime
import decimal
import uuid
from typing import TypedDict

Decimal = decimal.Decimal


def configure_django():
    import django
    from django.conf import settings

    if not settings.configured:
        settings.configure(
            DEBUG=False, USE_TZ=True, SECRET_KEY="bench", INSTALLED_APPS=["django.contrib.contenttypes", "rest_framework"],
            DATABASES={"default": {"ENGINE": "django.db.backends.sqlite3", "NAME": ":memory:"}},
        )
        django.setup()


def msgspec_peer(with_containers):
    import msgspec

    return msgspec.to_builtins


def pydantic_record(with_containers):
    """The benchmark record as a TypedDict for pydantic's adapters."""
    import pydantic

    class Record(TypedDict):
        name: str
        age: int
        score: float
        active: bool
        balance: Decimal
        created: datetime.datetime
        seen: datetime.datetime
        birthday: datetime.date
        alarm: datetime.time
        key: uuid.UUID
        blob: pydantic.Base64Bytes  # dumps as standard base64, like the others

    class RecordWithContainers(Record):
        tags: list
        meta: dict

    return RecordWithContainers if with_containers else Record


def pydantic_peer(with_containers):
    import pydantic

    adapter = pydantic.TypeAdapter(pydantic_record(with_containers))
    return lambda r: adapter.dump_python(r, mode="json")


def drf_peer(with_containers):
    configure_django()
    from rest_framework import serializers

    class Base64Field(serializers.Field):
        def to_representation(self, value):
            import base64

            return base64.b64encode(value).decode()

    fields = {
        "name": serializers.CharField(max_length=100),
        "age": serializers.IntegerField(min_value=0, max_value=150),
        "score": serializers.FloatField(),
        "active": serializers.BooleanField(),
        "balance": serializers.DecimalField(max_digits=12, decimal_places=2),
        "created": serializers.DateTimeField(),
        "seen": serializers.DateTimeField(),
        "birthday": serializers.DateField(),
        "alarm": serializers.TimeField(),
        "key": serializers.UUIDField(),
        "blob": Base64Field(),
    }
    if with_containers:
        fields["tags"] = serializers.ListField()
        fields["meta"] = serializers.DictField()
    cls = type("RecordSerializer", (serializers.Serializer,), fields)
    return lambda r: cls(r).data


def marshmallow_peer(with_containers):
    import marshmallow
    from marshmallow import fields as f

    class Bytes(f.Field):
        def _serialize(self, value, attr, obj, **kwargs):
            import base64

            return base64.b64encode(value).decode()

    declared = {
        "name": f.String(), "age": f.Integer(), "score": f.Float(), "active": f.Boolean(),
        "balance": f.Decimal(as_string=True), "created": f.AwareDateTime(default_timezone=datetime.timezone.utc),
        "seen": f.NaiveDateTime(), "birthday": f.Date(), "alarm": f.Time(), "key": f.UUID(), "blob": Bytes(),
    }
    if with_containers:
        declared["tags"] = f.List(f.Raw())
        declared["meta"] = f.Dict()
    schema = marshmallow.Schema.from_dict(declared)()
    return schema.dump


PEERS = {
    "msgspec.to_builtins": msgspec_peer,
    "pydantic dump_python(json)": pydantic_peer,
    "DRF Serializer.data": drf_peer,
    "marshmallow dump": marshmallow_peer,
}
