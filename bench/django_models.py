"""Compiling a Django model: tevrin's ModelSchema(Model) against the field set that DRF builds
for a ModelSerializer (`ModelSerializer().fields`, made afresh for every serializer instance)."""

import sys

import peers
import timing

_models = None


def bench_models():
    """Two models defined once per process: an article with one field of each common class and
    a foreign key to its author (relations are skipped by tevrin, turned into fields by DRF)."""
    global _models
    if _models is None:
        peers.configure_django()
        from django.db import models

        class Author(models.Model):
            name = models.CharField(max_length=80)

            class Meta:
                app_label = "bench"

        class Article(models.Model):
            title = models.CharField(max_length=200)
            slug = models.SlugField()
            body = models.TextField()
            views = models.IntegerField(default=0)
            rating = models.FloatField(null=True)
            price = models.DecimalField(max_digits=10, decimal_places=2)
            published = models.BooleanField(default=False)
            day = models.DateField()
            created = models.DateTimeField()
            key = models.UUIDField()
            extra = models.JSONField(default=dict)
            contact = models.EmailField()
            author = models.ForeignKey(Author, on_delete=models.CASCADE)

            class Meta:
                app_label = "bench"

        _models = Article
    return _models


def bench_model_schema(repeats):
    import tevrin_django

    model = bench_models()
    candidates = [("tevrin ModelSchema(Model)", tevrin_django.ModelSchema)]
    try:
        from rest_framework import serializers

        meta = type("Meta", (), {"model": model, "fields": "__all__"})
        serializer = type("ArticleSerializer", (serializers.ModelSerializer,), {"Meta": meta})
        candidates.append(("DRF ModelSerializer().fields", lambda m: serializer().fields))
    except ImportError as e:
        print(f"  (skipping DRF: {e})", file=sys.stderr)

    print(f"\ncompile a model: {model.__name__}, {len(model._meta.get_fields())} fields (one foreign key)")
    print(f"{'':34} {'us/build':>12} {'x ours':>13}")
    rows = [(name, timing.ns_per_record(fn, [model] * 300, repeats) / 1000) for name, fn in candidates]
    base = rows[0][1]
    for name, us in rows:
        print(f"{name:34} {us:12.2f} {us / base:12.2f}x")
