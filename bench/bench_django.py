"""Django instances loaded from sqlite: tevrin_django's serialize_batch, serialize_values_list and
validate_instance side by side with what a Django project would use instead (DRF's
ModelSerializer, pydantic v2 from attributes, model_to_dict with DjangoJSONEncoder, values()
with the encoder, Model.clean_fields()), on a 3-field, a 20-field and a 130-field model."""

import datetime
import decimal
import json
import random
import sys
import uuid

import peers
import timing

D = decimal.Decimal
_models = None


def _define_models():
    from django.db import models

    class Tiny(models.Model):
        name = models.CharField(max_length=50)
        count = models.IntegerField()
        active = models.BooleanField(default=True)

        class Meta:
            app_label = "bench_django"

    class Order(models.Model):
        title = models.CharField(max_length=200)
        slug = models.SlugField()
        body = models.TextField()
        email = models.EmailField()
        site = models.URLField()
        views = models.IntegerField(default=0)
        total = models.BigIntegerField()
        small = models.SmallIntegerField()
        rating = models.FloatField(null=True, blank=True)
        price = models.DecimalField(max_digits=10, decimal_places=2)
        balance = models.DecimalField(max_digits=18, decimal_places=8)
        published = models.BooleanField(default=False)
        day = models.DateField()
        at = models.TimeField()
        created = models.DateTimeField()
        updated = models.DateTimeField(null=True, blank=True)
        key = models.UUIDField()
        extra = models.JSONField(default=dict)
        note = models.CharField(max_length=100, null=True, blank=True)
        code = models.CharField(max_length=12)

        class Meta:
            app_label = "bench_django"

    attrs = {"__module__": __name__, "Meta": type("Meta", (), {"app_label": "bench_django"})}
    kinds = [lambda: models.CharField(max_length=20), lambda: models.IntegerField(),
             lambda: models.DecimalField(max_digits=8, decimal_places=2), lambda: models.FloatField()]
    for i in range(130):
        attrs[f"f{i:03d}"] = kinds[i % 4]()
    Wide = type("Wide", (models.Model,), attrs)
    return [Tiny, Order, Wide]


def _values(model, rng, i):
    at = datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone.utc) + datetime.timedelta(seconds=rng.randrange(10**8))
    by_name = {
        "name": f"name {i}", "count": rng.randrange(10**6), "active": rng.random() < 0.5,
        "title": f"Order number {i} for a customer", "slug": f"order-{i}", "body": "text " * rng.randrange(1, 40),
        "email": f"user{i}@example.org", "site": f"https://example.org/u/{i}", "views": rng.randrange(10**5),
        "total": rng.randrange(-2**50, 2**50), "small": rng.randrange(-300, 300), "rating": rng.random() * 5,
        "price": D(rng.randrange(10**7)) / 100, "balance": D(rng.randrange(10**12)) / 10**8,
        "published": rng.random() < 0.5, "day": at.date(), "at": at.time(), "created": at,
        "updated": None if i % 3 else at, "key": uuid.UUID(int=rng.getrandbits(128)),
        "extra": {"tags": ["a", "b"], "score": i, "nested": {"ok": True}}, "note": None if i % 2 else "note",
        "code": f"C{i:08d}",
    }
    values = {}
    for f in model._meta.concrete_fields:
        if f.primary_key:
            continue
        if f.name in by_name:
            values[f.name] = by_name[f.name]
        else:
            kind = int(f.name[1:]) % 4
            values[f.name] = [f"v{i}", i, D(i % 1000) / 4, i / 7][kind]
    return values


def models_with_rows(count):
    """The three models, their tables in sqlite holding `count` rows each."""
    global _models
    if _models is None:
        peers.configure_django()
        from django.db import connection

        _models = _define_models()
        with connection.schema_editor() as editor:
            for model in _models:
                editor.create_model(model)
    rng = random.Random(5)
    for model in _models:
        have = model.objects.count()
        if have < count:
            model.objects.bulk_create([model(**_values(model, rng, i)) for i in range(have, count)], batch_size=500)
    return _models


def field_names(model):
    return [f.name for f in model._meta.concrete_fields if not f.primary_key]


def drf_serializer(model):
    from rest_framework import serializers

    meta = type("Meta", (), {"model": model, "fields": field_names(model)})
    return type(f"{model.__name__}Serializer", (serializers.ModelSerializer,), {"Meta": meta})


def pydantic_model(model):
    from typing import Annotated, Optional

    import pydantic
    from django.db import models

    annotations = {}
    for f in model._meta.concrete_fields:
        if f.primary_key:
            continue
        if isinstance(f, (models.CharField, models.TextField)):
            t = Annotated[str, pydantic.Field(max_length=f.max_length)] if f.max_length else str
        elif isinstance(f, models.BooleanField):
            t = bool
        elif isinstance(f, models.SmallIntegerField):
            t = Annotated[int, pydantic.Field(ge=-32768, le=32767)]
        elif isinstance(f, models.BigIntegerField):
            t = int
        elif isinstance(f, models.IntegerField):
            t = Annotated[int, pydantic.Field(ge=-2**31, le=2**31 - 1)]
        elif isinstance(f, models.FloatField):
            t = float
        elif isinstance(f, models.DecimalField):
            t = Annotated[decimal.Decimal, pydantic.Field(max_digits=f.max_digits, decimal_places=f.decimal_places)]
        elif isinstance(f, models.DateTimeField):
            t = datetime.datetime
        elif isinstance(f, models.DateField):
            t = datetime.date
        elif isinstance(f, models.TimeField):
            t = datetime.time
        elif isinstance(f, models.UUIDField):
            t = uuid.UUID
        elif isinstance(f, models.JSONField):
            t = pydantic.JsonValue
        else:
            raise TypeError(f"no pydantic type for {f!r}")
        annotations[f.name] = (Optional[t], ...) if f.null else (t, ...)
    config = pydantic.ConfigDict(from_attributes=True)
    return pydantic.create_model(f"{model.__name__}Out", __config__=config, **annotations)


def _serialize_contenders(model, objs, schema):
    import tevrin_django
    from django.core.serializers.json import DjangoJSONEncoder
    from django.forms.models import model_to_dict

    contenders = [("tevrin serialize_batch", lambda: tevrin_django.serialize_batch(objs, schema), len(objs))]
    names = field_names(model)
    try:
        serializer = drf_serializer(model)
        contenders.append(("DRF ModelSerializer(many=True).data", lambda: serializer(objs, many=True).data, len(objs)))
    except ImportError as e:
        print(f"  (skipping DRF: {e})", file=sys.stderr)
    try:
        import pydantic

        adapter = pydantic.TypeAdapter(list[pydantic_model(model)])
        contenders.append(("pydantic from_attributes + dump(json)",
                           lambda: adapter.dump_python(adapter.validate_python(objs, from_attributes=True), mode="json"),
                           len(objs)))
    except ImportError as e:
        print(f"  (skipping pydantic: {e})", file=sys.stderr)
    contenders.append(("model_to_dict + DjangoJSONEncoder",
                       lambda: json.dumps([model_to_dict(o, fields=names) for o in objs], cls=DjangoJSONEncoder),
                       len(objs)))
    return contenders


def _rounds(count, fields, quick):
    work = count * fields
    rounds = 5 if work > 200_000 else 15 if work > 5_000 else 60
    return max(3, rounds // 5) if quick else rounds


def run(quick: bool):
    import tevrin_django

    sizes = (1, 100) if quick else (1, 100, 10_000)
    models = models_with_rows(sizes[-1])
    print("\nDjango: instances loaded from sqlite (in memory)")
    figures = {}
    for model in models:
        schema = tevrin_django.ModelSchema(model)
        all_objs = list(model.objects.order_by("pk")[: sizes[-1]])
        width = len(schema)
        for count in sizes:
            objs = all_objs[:count]
            title = f"serialize {count} {model.__name__} ({width} fields)"
            figures[("serialize", model.__name__, count)] = timing.compare(
                title, _serialize_contenders(model, objs, schema), rounds=_rounds(count, width, quick),
                ours="tevrin serialize_batch")

            names = schema.field_names_list
            query = model.objects.order_by("pk")[:count]
            rows = list(query.values_list(*names))
            dict_rows = list(query.values(*names))
            from django.core.serializers.json import DjangoJSONEncoder

            timing.compare(f"rows: {count} {model.__name__} values_list() / values()", [
                ("tevrin serialize_values_list", lambda: tevrin_django.serialize_values_list(rows, schema), count),
                ("values() + DjangoJSONEncoder", lambda: json.dumps(dict_rows, cls=DjangoJSONEncoder), count),
            ], rounds=_rounds(count, width, quick), ours="tevrin serialize_values_list")

            contenders = [
                ("tevrin validate_instance", lambda: [tevrin_django.validate_instance(o, schema) for o in objs], count),
                ("Model.clean_fields()", lambda: [o.clean_fields() for o in objs], count),
            ]
            try:
                import pydantic

                out_model = pydantic_model(model)
                contenders.append(("pydantic model_validate(from_attributes)",
                                   lambda: [out_model.model_validate(o) for o in objs], count))
            except ImportError as e:
                print(f"  (skipping pydantic: {e})", file=sys.stderr)
            figures[("validate", model.__name__, count)] = timing.compare(
                f"validate {count} {model.__name__} ({width} fields)", contenders,
                rounds=_rounds(count, width, quick), ours="tevrin validate_instance")
    return figures


if __name__ == "__main__":
    run("--quick" in sys.argv)
