"""Validators a Django developer would pick instead, with the same constraints as ours."""

import datetime
import decimal
import uuid
from typing import Annotated, TypedDict

import peers

Decimal = decimal.Decimal


def tevrin_schema():
    from tevrin_core._native import Field, Schema

    return Schema({
        "name": Field(str, max_length=100, min_length=1),
        "age": Field(int, min_value=0, max_value=150),
        "score": Field(float, min_value=0.0, max_value=100.0),
        "active": Field(bool),
        "balance": Field(Decimal, max_digits=12, decimal_places=2),
        "created": Field(datetime.datetime),
        "birthday": Field(datetime.date),
        "key": Field(uuid.UUID),
        "tags": Field(list),
        "blob": Field(bytes, max_length=64),
    })


def records(n, valid=True, seed=3):
    import random

    rng = random.Random(seed)
    out = []
    for i in range(n):
        r = {
            "name": f"user-{i}",
            "age": rng.randrange(0, 120),
            "score": rng.random() * 100,
            "active": True,
            "balance": Decimal(rng.randrange(10**8)).scaleb(-2),
            "created": datetime.datetime(2024, 1, 2, 3, 4, 5, tzinfo=datetime.timezone.utc),
            "birthday": datetime.date(1990, 1, 2),
            "key": uuid.UUID(int=rng.getrandbits(128)),
            "tags": ["a", "b"],
            "blob": rng.randbytes(16),
        }
        if not valid:
            r["name"] = "x" * 120
            r["age"] = 200
            r["balance"] = Decimal("12345678901.234")
        out.append(r)
    return out


def pydantic_record():
    """The record type with our constraints, for pydantic's adapters."""
    import pydantic
    from annotated_types import Ge, Le, Len

    class Record(TypedDict):
        name: Annotated[str, Len(1, 100)]
        age: Annotated[int, Ge(0), Le(150)]
        score: Annotated[float, Ge(0.0), Le(100.0)]
        active: bool
        balance: Annotated[Decimal, pydantic.Field(max_digits=12, decimal_places=2)]
        created: datetime.datetime
        birthday: datetime.date
        key: uuid.UUID
        tags: list
        blob: Annotated[bytes, Len(0, 64)]

    return Record


def pydantic_validator():
    import pydantic

    adapter = pydantic.TypeAdapter(pydantic_record())

    def run(r):
        try:
            adapter.validate_python(r)
        except pydantic.ValidationError as e:
            return e.errors()  # the error list, as ours returns it

    return run


def msgspec_record():
    """The record as a msgspec Struct with the same limits as Meta constraints. Meta has no digit
    limits, so the Decimal is only type-checked."""
    import msgspec
    from msgspec import Meta

    class Record(msgspec.Struct):
        name: Annotated[str, Meta(min_length=1, max_length=100)]
        age: Annotated[int, Meta(ge=0, le=150)]
        score: Annotated[float, Meta(ge=0.0, le=100.0)]
        active: bool
        balance: Decimal
        created: datetime.datetime
        birthday: datetime.date
        key: uuid.UUID
        tags: list
        blob: Annotated[bytes, Meta(max_length=64)]

    return Record


def msgspec_validator():
    """msgspec.convert into that Struct; msgspec stops at the first error."""
    import msgspec

    Record = msgspec_record()

    def run(r):
        try:
            return msgspec.convert(r, Record)
        except msgspec.ValidationError as e:
            return str(e)

    return run


def drf_validator():
    peers.configure_django()
    from rest_framework import serializers

    class BytesField(serializers.Field):
        def to_internal_value(self, data):
            if len(data) > 64:
                raise serializers.ValidationError("too long")
            return data

    fields = {
        "name": serializers.CharField(max_length=100, min_length=1),
        "age": serializers.IntegerField(min_value=0, max_value=150),
        "score": serializers.FloatField(min_value=0.0, max_value=100.0),
        "active": serializers.BooleanField(),
        "balance": serializers.DecimalField(max_digits=12, decimal_places=2),
        "created": serializers.DateTimeField(),
        "birthday": serializers.DateField(),
        "key": serializers.UUIDField(),
        "tags": serializers.ListField(),
        "blob": BytesField(),
    }
    cls = type("RecordSerializer", (serializers.Serializer,), fields)
    def run(r):
        serializer = cls(data=r)
        if not serializer.is_valid():
            return serializer.errors

    return run


def django_forms_validator():
    peers.configure_django()
    from django import forms
    from django.core.exceptions import ValidationError

    fields = {
        "name": forms.CharField(max_length=100, min_length=1),
        "age": forms.IntegerField(min_value=0, max_value=150),
        "score": forms.FloatField(min_value=0.0, max_value=100.0),
        "active": forms.BooleanField(),
        "balance": forms.DecimalField(max_digits=12, decimal_places=2),
        "created": forms.DateTimeField(),
        "birthday": forms.DateField(),
        "key": forms.UUIDField(),
        "tags": forms.JSONField(),
        "blob": forms.Field(),
    }

    def run(r):
        errors = {}
        for name, field in fields.items():
            try:
                field.clean(r[name])
            except ValidationError as e:
                errors[name] = e.messages
        return errors

    return run


VALIDATORS = {
    "msgspec.convert (Struct, Meta)": msgspec_validator,
    "pydantic validate_python": pydantic_validator,
    "DRF Serializer.is_valid()": drf_validator,
    "Django form field clean()": django_forms_validator,
}
