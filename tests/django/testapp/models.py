"""Models for the Django tests: every field class the integration maps, relations that must be
skipped, limits a model leaves unset, and fields with odd metadata.

Models whose metadata a database could not take (odd limits, made-up internal types) are
unmanaged, so no table is created for them.
"""

import uuid

from django.db import models
from django.utils import timezone


class Everything(models.Model):
    """One field of each mapped class, plus fields of classes that are left out."""

    title = models.CharField(max_length=100)
    body = models.TextField()
    count = models.IntegerField()
    small = models.SmallIntegerField()
    positive = models.PositiveIntegerField()
    positive_small = models.PositiveSmallIntegerField()
    big = models.BigIntegerField()
    positive_big = models.PositiveBigIntegerField()
    ratio = models.FloatField(null=True)
    price = models.DecimalField(max_digits=8, decimal_places=3)
    flag = models.BooleanField(default=False)
    day = models.DateField()
    at = models.TimeField(null=True, blank=True)
    stamp = models.DateTimeField(default=timezone.now)
    token = models.UUIDField(default=uuid.uuid4)
    payload = models.JSONField(default=dict)
    blob = models.BinaryField()
    small_blob = models.BinaryField(max_length=1024)
    email = models.EmailField()
    website = models.URLField()
    slug = models.SlugField()
    # Left out: no kind for these internal types.
    attachment = models.FileField(upload_to="files")
    duration = models.DurationField(null=True)
    address = models.GenericIPAddressField(null=True)


class Author(models.Model):
    """Has reverse relations: Book.author, Profile.author and Book.reviewers point here."""

    name = models.CharField(max_length=80)


class Tag(models.Model):
    label = models.SlugField(max_length=30)


class Book(models.Model):
    title = models.CharField(max_length=200)
    author = models.ForeignKey(Author, on_delete=models.CASCADE)
    reviewers = models.ManyToManyField(Author, related_name="reviewed")
    tags = models.ManyToManyField(Tag)


class Profile(models.Model):
    author = models.OneToOneField(Author, on_delete=models.CASCADE)


class Link(models.Model):
    """No field that the integration keeps: an automatic key and relations only."""

    id = models.BigAutoField(primary_key=True)
    book = models.ForeignKey(Book, on_delete=models.CASCADE)
    tag = models.OneToOneField(Tag, on_delete=models.CASCADE)


class Unlimited(models.Model):
    """Limits that the model sets to None: Django reads them as "no limit" (a CharField without
    max_length is a PostgreSQL varchar without length; sqlite has no such column, so no table)."""

    text = models.CharField()
    contact = models.EmailField(max_length=None)
    site = models.URLField(max_length=None)
    handle = models.SlugField(max_length=None)
    amount = models.DecimalField()
    places_only = models.DecimalField(decimal_places=2)
    digits_only = models.DecimalField(max_digits=7)
    blob = models.BinaryField()

    class Meta:
        managed = False


# ---- Fields with odd metadata (unmanaged models) --------------------------------------------


class InternalTypeField(models.Field):
    """A field that reports a chosen internal type, as a third-party field class may."""

    def __init__(self, internal_type, *args, **kwargs):
        self.internal_type = internal_type
        super().__init__(*args, **kwargs)

    def get_internal_type(self):
        return self.internal_type


# Every internal type text that the integration keeps, and texts it must leave out.
KEPT_INTERNAL_TYPES = [
    "CharField", "TextField", "IntegerField", "SmallIntegerField", "PositiveIntegerField",
    "PositiveSmallIntegerField", "BigIntegerField", "PositiveBigIntegerField", "FloatField",
    "DecimalField", "BooleanField", "NullBooleanField", "DateField", "TimeField", "DateTimeField",
    "UUIDField", "JSONField", "BinaryField", "EmailField", "URLField", "SlugField",
]
LEFT_OUT_INTERNAL_TYPES = [
    "", "charfield", "CharField ", " CharField", "Char", "CharFields", "UuidField", "URLfield",
    "AutoField", "BigAutoField", "SmallAutoField", "FileField", "DurationField", "ForeignKey",
    "GenericIPAddressField",
]


def internal_type_field_name(text):
    return "t_" + "".join(c if c.isalnum() else "_" for c in text) + f"_{len(text)}"


def _internal_types_model():
    attrs = {"__module__": __name__, "Meta": type("Meta", (), {"managed": False})}
    for text in KEPT_INTERNAL_TYPES + LEFT_OUT_INTERNAL_TYPES:
        attrs[internal_type_field_name(text)] = InternalTypeField(text)
    return type("InternalTypes", (models.Model,), attrs)


InternalTypes = _internal_types_model()


class UnreadableAfterInit:
    """An attribute that reads normally while Django builds the field, then raises `error`."""

    def __init__(self, error):
        self.error = error

    def __set_name__(self, owner, name):
        self.name = name

    def __get__(self, field, owner=None):
        if field is None:
            return self
        if field.__dict__.get("_built"):
            raise self.error(self.name)
        return field.__dict__.get("_early_" + self.name)

    def __set__(self, field, value):
        field.__dict__["_early_" + self.name] = value


class BuiltMarker:
    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.__dict__["_built"] = True


class MissingMaxLengthCharField(BuiltMarker, models.CharField):
    """A CharField whose max_length attribute cannot be read."""

    max_length = UnreadableAfterInit(AttributeError)


class FailingMaxLengthEmailField(BuiltMarker, InternalTypeField):
    """An EmailField-typed field whose max_length read raises something other than AttributeError."""

    max_length = UnreadableAfterInit(RuntimeError)

    def __init__(self, *args, **kwargs):
        super().__init__("EmailField", *args, **kwargs)


class MissingDigitsDecimalField(BuiltMarker, models.DecimalField):
    """A DecimalField whose max_digits and decimal_places cannot be read."""

    max_digits = UnreadableAfterInit(AttributeError)
    decimal_places = UnreadableAfterInit(LookupError)


class Limits(models.Model):
    """Limit values as a model may carry them; the test table says what each one reads as."""

    char_100 = models.CharField(max_length=100)
    char_none = models.CharField(max_length=None)
    char_minus_one = models.CharField(max_length=-1)
    char_float = models.CharField(max_length=100.0)
    char_text = models.CharField(max_length="100")
    char_two_64 = models.CharField(max_length=2**64)
    char_u64_max = models.CharField(max_length=2**64 - 1)
    char_zero = models.CharField(max_length=0)
    char_true = models.CharField(max_length=True)
    char_missing = MissingMaxLengthCharField()
    email_unusable = InternalTypeField("EmailField", max_length=-1)
    email_raising = FailingMaxLengthEmailField()
    url_unusable = InternalTypeField("URLField", max_length="x")
    slug_unusable = InternalTypeField("SlugField", max_length=1.5)
    email_set = InternalTypeField("EmailField", max_length=320)
    binary_none = models.BinaryField()
    binary_1024 = models.BinaryField(max_length=1024)
    binary_minus_one = models.BinaryField(max_length=-1)
    binary_float = models.BinaryField(max_length=8.0)
    binary_missing = InternalTypeField("BinaryField")
    decimal_5_2 = models.DecimalField(max_digits=5, decimal_places=2)
    decimal_none = models.DecimalField(max_digits=None, decimal_places=None)
    decimal_big_digits = models.DecimalField(max_digits=2**32, decimal_places=2)
    decimal_u32_max = models.DecimalField(max_digits=2**32 - 1, decimal_places=0)
    decimal_places_above_digits = models.DecimalField(max_digits=5, decimal_places=30)
    decimal_float_places = models.DecimalField(max_digits=6, decimal_places=3.5)
    decimal_negative = models.DecimalField(max_digits=-1, decimal_places=-2)
    decimal_text = models.DecimalField(max_digits="8", decimal_places="2")
    decimal_bools = models.DecimalField(max_digits=True, decimal_places=False)
    decimal_missing = MissingDigitsDecimalField()
    # A limit on a kind that has none is never read.
    text_with_length = models.TextField(max_length=10)

    class Meta:
        managed = False


class FixedValue:
    """An attribute that always reads as `value`; what Django assigns to it is ignored."""

    def __init__(self, value):
        self.value = value

    def __get__(self, field, owner=None):
        return self if field is None else self.value

    def __set__(self, field, value):
        pass


class NotABoolRelation(models.IntegerField):
    is_relation = FixedValue(0)  # an int is not a boolean: the field is left out


class RaisingDefault(models.IntegerField):
    def has_default(self):
        raise RuntimeError("has_default unavailable")


class IntDefault(models.IntegerField):
    def has_default(self):
        return 1


class RaisingInternalType(models.IntegerField):
    def get_internal_type(self):
        raise RuntimeError("internal type unavailable")


class NonTextInternalType(models.IntegerField):
    def get_internal_type(self):
        return 7


class Flags(models.Model):
    """The lenient reads of is_relation, null, has_default() and get_internal_type()."""

    plain = models.IntegerField()
    nullable = models.IntegerField(null=True)
    null_one = models.IntegerField(null=1)
    null_text = models.IntegerField(null="yes")
    with_default = models.IntegerField(default=3)
    with_callable_default = models.IntegerField(default=int)
    default_raises = RaisingDefault(null=True)
    default_int = IntDefault()
    relation_int = NotABoolRelation()
    type_raises = RaisingInternalType()
    type_not_text = NonTextInternalType()

    class Meta:
        managed = False


# ---- Models that are saved and loaded back (sqlite and PostgreSQL) ---------------------------


class Ledger(models.Model):
    """One field of every kind, as an application would declare them; the values the
    integration sees are the ones the database hands back."""

    name = models.CharField(max_length=40)
    note = models.TextField(default="")
    count = models.IntegerField()
    total = models.BigIntegerField(null=True)
    ratio = models.FloatField(null=True)
    balance = models.DecimalField(max_digits=18, decimal_places=8)
    active = models.BooleanField(default=True)
    day = models.DateField(null=True)
    at = models.TimeField(null=True)
    stamp = models.DateTimeField()
    token = models.UUIDField(default=uuid.uuid4)
    data = models.JSONField(null=True)
    blob = models.BinaryField(null=True)
    email = models.EmailField(default="")
    site = models.URLField(default="")
    slug = models.SlugField(default="")


class Pair(models.Model):
    """Fields declared out of name order: the result keys come sorted."""

    b = models.IntegerField()
    a = models.CharField(max_length=10)


def _wide_model(name, count):
    """A model of `count` fields cycling through a few kinds with tight limits, so that a record
    can carry an error in any field."""
    attrs = {"__module__": __name__}
    kinds = [
        lambda: models.CharField(max_length=5),
        lambda: models.IntegerField(),
        lambda: models.DecimalField(max_digits=5, decimal_places=2),
        lambda: models.SmallIntegerField(null=True),
    ]
    for i in range(count):
        attrs[f"f{i:03d}"] = kinds[i % len(kinds)]()
    return type(name, (models.Model,), attrs)


Wide = _wide_model("Wide", 130)


class UnlimitedChar(models.Model):
    """A CharField without max_length: an unlimited varchar on PostgreSQL, no table on sqlite."""

    text = models.CharField()
    label = models.CharField(max_length=3)

    class Meta:
        managed = False


POSTGRESQL_ONLY = [UnlimitedChar]
