"""Reading a Django model's fields: the relation skip, the internal-type table, the parameter
reads with their defaults, the lenient flag reads and the four model-reading errors.

Real models come from the test app; small stand-in objects appear only where no real model
can produce the situation (a broken _meta, a field whose name cannot be read)."""

import pytest

from conftest import raises_with
from tevrin_django import ModelSchema, extract_model_fields
from testapp import models as m


def by_name(model):
    return {d["name"]: d for d in extract_model_fields(model)}


def test_every_mapped_field_class_reads_in_declaration_order():
    # The automatic key, the file, duration and IP fields have no kind and are left out;
    # EmailField and URLField report the internal type "CharField" and are read as such.
    assert extract_model_fields(m.Everything) == [
        {"name": "title", "type": "CharField", "nullable": False, "has_default": False, "max_length": 100},
        {"name": "body", "type": "TextField", "nullable": False, "has_default": False},
        {"name": "count", "type": "IntegerField", "nullable": False, "has_default": False},
        {"name": "small", "type": "IntegerField", "nullable": False, "has_default": False},
        {"name": "positive", "type": "IntegerField", "nullable": False, "has_default": False},
        {"name": "positive_small", "type": "IntegerField", "nullable": False, "has_default": False},
        {"name": "big", "type": "BigIntegerField", "nullable": False, "has_default": False},
        {"name": "positive_big", "type": "BigIntegerField", "nullable": False, "has_default": False},
        {"name": "ratio", "type": "FloatField", "nullable": True, "has_default": False},
        {"name": "price", "type": "DecimalField", "nullable": False, "has_default": False,
         "max_digits": 8, "decimal_places": 3},
        {"name": "flag", "type": "BooleanField", "nullable": False, "has_default": True},
        {"name": "day", "type": "DateField", "nullable": False, "has_default": False},
        {"name": "at", "type": "TimeField", "nullable": True, "has_default": False},
        {"name": "stamp", "type": "DateTimeField", "nullable": False, "has_default": True},
        {"name": "token", "type": "UUIDField", "nullable": False, "has_default": True},
        {"name": "payload", "type": "JSONField", "nullable": False, "has_default": True},
        {"name": "blob", "type": "BinaryField", "nullable": False, "has_default": False},
        {"name": "small_blob", "type": "BinaryField", "nullable": False, "has_default": False, "max_length": 1024},
        {"name": "email", "type": "CharField", "nullable": False, "has_default": False, "max_length": 254},
        {"name": "website", "type": "CharField", "nullable": False, "has_default": False, "max_length": 200},
        {"name": "slug", "type": "SlugField", "nullable": False, "has_default": False, "max_length": 50},
    ]


class TestRelations:
    def test_reverse_relations_really_appear_and_are_skipped(self):
        rels = [f for f in m.Author._meta.get_fields() if f.is_relation]
        assert {f.name for f in rels} == {"book", "reviewed", "profile"}  # the app is loaded
        assert extract_model_fields(m.Author) == [
            {"name": "name", "type": "CharField", "nullable": False, "has_default": False, "max_length": 80},
        ]

    def test_forward_relations_are_skipped(self):
        # ForeignKey, two ManyToManyFields (one to Tag, one back to Author).
        assert [d["name"] for d in extract_model_fields(m.Book)] == ["title"]
        # OneToOneField and the reverse side of Tag's relations.
        assert extract_model_fields(m.Profile) == []
        assert [d["name"] for d in extract_model_fields(m.Tag)] == ["label"]

    def test_model_with_nothing_kept(self):
        assert extract_model_fields(m.Link) == []

    def test_relation_name_is_never_read(self):
        read = []

        class Relation:
            is_relation = True

            @property
            def name(self):
                read.append("name")
                raise AttributeError("name")

        assert extract_model_fields(stand_in_model([Relation()])) == []
        assert read == []


# ---- The internal-type table ------------------------------------------------------------


KINDS = {
    "CharField": "CharField", "TextField": "TextField", "IntegerField": "IntegerField",
    "SmallIntegerField": "IntegerField", "PositiveIntegerField": "IntegerField",
    "PositiveSmallIntegerField": "IntegerField", "BigIntegerField": "BigIntegerField",
    "PositiveBigIntegerField": "BigIntegerField", "FloatField": "FloatField",
    "DecimalField": "DecimalField", "BooleanField": "BooleanField", "NullBooleanField": "BooleanField",
    "DateField": "DateField", "TimeField": "TimeField", "DateTimeField": "DateTimeField",
    "UUIDField": "UUIDField", "JSONField": "JSONField", "BinaryField": "BinaryField",
    "EmailField": "EmailField", "URLField": "URLField", "SlugField": "SlugField",
}


@pytest.fixture(scope="module")
def internal_types():
    return by_name(m.InternalTypes)


@pytest.mark.parametrize("text", m.KEPT_INTERNAL_TYPES)
def test_internal_type_folds_into_its_kind(internal_types, text):
    assert set(KINDS) == set(m.KEPT_INTERNAL_TYPES)
    d = internal_types[m.internal_type_field_name(text)]
    assert d["type"] == KINDS[text]
    # The field class sets max_length to None (no limit) and has no max_digits or
    # decimal_places attributes at all (their defaults).
    extra = {k: v for k, v in d.items() if k not in ("name", "type", "nullable", "has_default")}
    expected = {
        "CharField": {"max_length": None}, "EmailField": {"max_length": None},
        "URLField": {"max_length": None}, "SlugField": {"max_length": None},
        "DecimalField": {"max_digits": 10, "decimal_places": 2},
    }.get(KINDS[text], {})
    assert extra == expected


@pytest.mark.parametrize("text", m.LEFT_OUT_INTERNAL_TYPES)
def test_unknown_internal_type_is_left_out(internal_types, text):
    # Whole text, case-sensitive: no trimming, no prefix match.
    assert m.internal_type_field_name(text) not in internal_types


def test_internal_type_table_keeps_only_the_known_texts(internal_types):
    assert len(internal_types) == len(m.KEPT_INTERNAL_TYPES)


# ---- Parameters and their defaults ------------------------------------------------------


@pytest.fixture(scope="module")
def limits():
    return by_name(m.Limits)


def limit_keys(d):
    return {k: d[k] for k in ("max_length", "max_digits", "decimal_places") if k in d}


@pytest.mark.parametrize(
    "field, expected",
    [
        ("char_100", {"max_length": 100}),
        ("char_none", {"max_length": None}),  # no limit
        ("char_minus_one", {"max_length": 255}),
        ("char_float", {"max_length": 255}),
        ("char_text", {"max_length": 255}),
        ("char_two_64", {"max_length": 255}),
        ("char_u64_max", {"max_length": 2**64 - 1}),
        ("char_zero", {"max_length": 0}),
        ("char_true", {"max_length": 1}),
        ("char_missing", {"max_length": 255}),
        ("email_unusable", {"max_length": 254}),
        ("email_raising", {"max_length": 254}),
        ("url_unusable", {"max_length": 200}),
        ("slug_unusable", {"max_length": 50}),
        ("email_set", {"max_length": 320}),
        ("binary_none", {}),
        ("binary_1024", {"max_length": 1024}),
        ("binary_minus_one", {}),
        ("binary_float", {}),
        ("binary_missing", {}),
        ("decimal_5_2", {"max_digits": 5, "decimal_places": 2}),
        ("decimal_none", {"max_digits": None, "decimal_places": None}),  # no limits
        ("decimal_big_digits", {"max_digits": 10, "decimal_places": 2}),
        ("decimal_u32_max", {"max_digits": 2**32 - 1, "decimal_places": 0}),
        ("decimal_places_above_digits", {"max_digits": 5, "decimal_places": 30}),
        ("decimal_float_places", {"max_digits": 6, "decimal_places": 2}),
        ("decimal_negative", {"max_digits": 10, "decimal_places": 2}),
        ("decimal_text", {"max_digits": 10, "decimal_places": 2}),
        ("decimal_bools", {"max_digits": 1, "decimal_places": 0}),
        ("decimal_missing", {"max_digits": 10, "decimal_places": 2}),
        ("text_with_length", {}),
    ],
)
def test_parameter_reads(limits, field, expected):
    assert limit_keys(limits[field]) == expected
    for value in limit_keys(limits[field]).values():
        assert value is None or type(value) is int


@pytest.mark.parametrize(
    "field, nullable, has_default",
    [
        ("plain", False, False),
        ("nullable", True, False),
        ("null_one", False, False),  # 1 is not a boolean
        ("null_text", False, False),
        ("with_default", False, True),
        ("with_callable_default", False, True),
        ("default_raises", True, False),
        ("default_int", False, False),  # has_default() returning 1 is not a boolean
    ],
)
def test_flag_reads(field, nullable, has_default):
    d = by_name(m.Flags)[field]
    assert (d["nullable"], d["has_default"]) == (nullable, has_default)
    assert type(d["nullable"]) is bool and type(d["has_default"]) is bool


def test_fields_with_unreadable_relation_flag_or_internal_type_are_left_out():
    names = set(by_name(m.Flags))
    assert "relation_int" not in names  # is_relation is the int 0
    assert "type_raises" not in names  # get_internal_type() raises
    assert "type_not_text" not in names  # get_internal_type() returns an int


def test_model_instance_reads_like_its_class():
    assert extract_model_fields(m.Everything()) == extract_model_fields(m.Everything)


# ---- Stand-ins for what no real model produces -------------------------------------------


class StandInMeta:
    def __init__(self, fields):
        self.fields = fields

    def get_fields(self):
        return self.fields


def stand_in_model(fields):
    return type("StandIn", (), {"_meta": StandInMeta(fields)})


class PlainField:
    """A non-relation field object answering only the reads the integration makes."""

    is_relation = False
    null = False

    def __init__(self, name, internal_type="IntegerField"):
        self.name = name
        self.internal_type = internal_type

    def get_internal_type(self):
        return self.internal_type

    def has_default(self):
        return False


def test_get_fields_may_return_list_tuple_or_tuple_subclass():
    fields = list(m.Book._meta.get_fields())
    expected = extract_model_fields(m.Book)
    assert type(m.Book._meta.get_fields()) is not tuple and isinstance(m.Book._meta.get_fields(), tuple)
    for collection in (fields, tuple(fields), type("Fields", (tuple,), {})(fields)):
        assert extract_model_fields(stand_in_model(collection)) == expected
    assert extract_model_fields(stand_in_model(())) == []


def test_duplicate_names_are_all_kept_in_order():
    title = m.Book._meta.get_field("title")
    assert [d["name"] for d in extract_model_fields(stand_in_model([title, PlainField("x"), title]))] == [
        "title", "x", "title"]


def test_relation_flag_that_cannot_be_read_leaves_the_field_out():
    class Broken(PlainField):
        @property
        def is_relation(self):
            raise RuntimeError("no")

    class Missing:
        name = "missing"

    assert extract_model_fields(stand_in_model([Broken("a"), Missing(), PlainField("b")])) == [
        {"name": "b", "type": "IntegerField", "nullable": False, "has_default": False}]


def test_all_items_are_collected_before_the_first_is_examined():
    log = []

    class Logged(PlainField):
        @property
        def is_relation(self):
            log.append(f"examine {self.name}")
            return False

    class Collection:
        def __init__(self, items):
            self.items = items

        def __len__(self):
            return len(self.items)

        def __getitem__(self, i):
            log.append(f"take {i}")
            return self.items[i]

    extract_model_fields(stand_in_model(Collection([Logged("a"), Logged("b")])))
    assert log == ["take 0", "take 1", "take 2", "examine a", "examine b"]


def test_a_lying_length_only_sizes_the_first_allocation():
    class Huge:
        def __len__(self):
            return 2**62

        def __getitem__(self, i):
            if i >= 2:
                raise IndexError(i)
            return PlainField(f"f{i}")

    class NoLength:
        def __getitem__(self, i):
            if i >= 1:
                raise IndexError(i)
            return PlainField("only")

    assert [d["name"] for d in extract_model_fields(stand_in_model(Huge()))] == ["f0", "f1"]
    assert [d["name"] for d in extract_model_fields(stand_in_model(NoLength()))] == ["only"]


class Outer:
    class Boom(Exception):
        pass


class UnprintableError(Exception):
    def __str__(self):
        raise RuntimeError("cannot show myself")


class RaisingMeta:
    def __init__(self, error):
        self.error = error

    def get_fields(self):
        raise self.error


def missing_attribute_message(obj, name):
    try:
        getattr(obj, name)
    except AttributeError as e:
        return str(e)
    raise AssertionError("attribute exists")


class NoGetFields:
    pass


class RaisingMetaAttribute:
    @property
    def _meta(self):
        raise RuntimeError("not a model")


def failing_iteration():
    class Collection:
        def __getitem__(self, i):
            if i == 1:
                raise KeyError("second")
            return PlainField("first")

    return Collection()


@pytest.mark.parametrize(
    "model, message",
    [
        (42, "model class has no _meta attribute"),
        (None, "model class has no _meta attribute"),
        (RaisingMetaAttribute(), "model class has no _meta attribute"),
        (type("M", (), {"_meta": NoGetFields()}),
         "_meta.get_fields() failed: AttributeError: " + missing_attribute_message(NoGetFields(), "get_fields")),
        (type("M", (), {"_meta": RaisingMeta(ValueError("boom"))}), "_meta.get_fields() failed: ValueError: boom"),
        (type("M", (), {"_meta": RaisingMeta(Outer.Boom("inner"))}), "_meta.get_fields() failed: Outer.Boom: inner"),
        (type("M", (), {"_meta": RaisingMeta(UnprintableError())}),
         "_meta.get_fields() failed: UnprintableError: <exception str() failed>"),
        (type("M", (), {"_meta": RaisingMeta(ValueError("bad \ud800 text"))}),
         "_meta.get_fields() failed: ValueError: bad \ufffd text"),
        (type("M", (), {"_meta": RaisingMeta(ValueError())}), "_meta.get_fields() failed: ValueError: "),
        (type("M", (), {"_meta": RaisingMeta(ValueError("{} and '{}'"))}),
         "_meta.get_fields() failed: ValueError: {} and '{}'"),
        (stand_in_model(x for x in []),
         "cannot iterate _meta.get_fields(): TypeError: 'generator' object is not an instance of 'Sequence'"),
        (stand_in_model({"a": 1}),
         "cannot iterate _meta.get_fields(): TypeError: 'dict' object is not an instance of 'Sequence'"),
        (stand_in_model({1}), "cannot iterate _meta.get_fields(): TypeError: 'set' object is not an instance of 'Sequence'"),
        (stand_in_model(None), "cannot iterate _meta.get_fields(): TypeError: 'None' is not an instance of 'Sequence'"),
        (stand_in_model("title"),
         "cannot iterate _meta.get_fields(): TypeError: a str cannot be taken as a sequence of items"),
        (stand_in_model(type("Text", (str,), {})("title")),
         "cannot iterate _meta.get_fields(): TypeError: a str cannot be taken as a sequence of items"),
        (stand_in_model(failing_iteration()), "cannot iterate _meta.get_fields(): KeyError: 'second'"),
    ],
    ids=["int", "none", "meta-raises", "no-get-fields", "get-fields-raises", "nested-exception-class",
         "unprintable-exception", "surrogate-in-message", "empty-message", "braces-verbatim", "generator", "dict", "set",
         "none-collection", "str", "str-subclass", "iteration-raises"],
)
def test_model_reading_errors(model, message):
    for read in (extract_model_fields, ModelSchema):
        err = raises_with(ValueError, read, model)
        assert str(err) == message
        assert err.args == (message,)
        assert err.__cause__ is None and err.__context__ is None
        assert not hasattr(err, "__notes__")


def name_error(value):
    class Field(PlainField):
        pass

    field = Field("placeholder", internal_type="AutoField")  # left out by the table, if it got there
    if value is AttributeError:
        del field.name
    elif isinstance(value, Exception):
        def raising(self):
            raise value
        Field.name = property(raising)
    else:
        field.name = value
    return field


@pytest.mark.parametrize(
    "value, quoted",
    [
        (AttributeError, "AttributeError: 'Field' object has no attribute 'name'"),
        (5, "TypeError: 'int' object is not an instance of 'str'"),
        (None, "TypeError: 'None' is not an instance of 'str'"),
        (b"title", "TypeError: 'bytes' object is not an instance of 'str'"),
        (LookupError("gone"), "LookupError: gone"),
        ("\ud800", "UnicodeEncodeError: 'utf-8' codec can't encode character '\\ud800' in position 0: "
                   "surrogates not allowed"),
    ],
    ids=["missing", "int", "none", "bytes", "read-raises", "lone-surrogate"],
)
def test_unreadable_name_fails_the_whole_reading(value, quoted):
    # Even after a good field, and even for a field whose internal type would be left out.
    model = stand_in_model([PlainField("good"), name_error(value), name_error(5)])
    for read in (extract_model_fields, ModelSchema):
        err = raises_with(ValueError, read, model)
        assert str(err) == "field missing 'name': " + quoted


def test_name_may_be_a_str_subclass():
    class Name(str):
        pass

    d = extract_model_fields(stand_in_model([PlainField(Name("fancy"))]))[0]
    assert d["name"] == "fancy" and type(d["name"]) is str


def test_reads_per_field_happen_in_order():
    log = []

    class Logged:
        def __getattribute__(self, attr):
            if not attr.startswith("__"):
                log.append(attr)
            return object.__getattribute__(self, attr)

        is_relation = False
        name = "x"
        null = False
        max_length = 10

        def get_internal_type(self):
            return "CharField"

        def has_default(self):
            return False

    class LeftOut(Logged):
        def get_internal_type(self):
            return "FileField"

    extract_model_fields(stand_in_model([Logged(), LeftOut()]))
    assert log == ["is_relation", "name", "get_internal_type", "null", "has_default", "max_length",
                   "is_relation", "name", "get_internal_type", "null", "has_default"]


class InterruptingField(PlainField):
    """Raises `error` from the read named `where`, answers the others like PlainField."""

    def __init__(self, where, error, internal_type="IntegerField"):
        super().__init__("x", internal_type)
        self.where = where
        self.error = error

    def __getattribute__(self, attr):
        if attr == object.__getattribute__(self, "where"):
            raise object.__getattribute__(self, "error")("stop")
        return object.__getattribute__(self, attr)


@pytest.mark.parametrize("error", [KeyboardInterrupt, SystemExit])
@pytest.mark.parametrize(
    "where, internal_type",
    [("is_relation", "IntegerField"), ("get_internal_type", "IntegerField"), ("null", "IntegerField"),
     ("has_default", "IntegerField"), ("max_length", "CharField"), ("max_length", "BinaryField"),
     ("max_digits", "DecimalField"), ("decimal_places", "DecimalField")],
    ids=["is-relation", "internal-type", "null", "has-default", "char-max-length", "binary-max-length",
         "max-digits", "decimal-places"],
)
def test_an_interrupt_in_a_lenient_read_propagates(where, internal_type, error):
    # An ordinary exception there only means "no value"; an interrupt must reach the caller.
    model = stand_in_model([InterruptingField(where, error, internal_type)])
    for read in (extract_model_fields, ModelSchema):
        err = raises_with(error, read, model)
        assert str(err) == "stop"
    ordinary = stand_in_model([InterruptingField(where, RuntimeError, internal_type)])
    assert len(extract_model_fields(ordinary)) == (0 if where in ("is_relation", "get_internal_type") else 1)


def test_an_interrupt_reading_meta_propagates():
    class Model:
        @property
        def _meta(self):
            raise KeyboardInterrupt("meta")

    assert str(raises_with(KeyboardInterrupt, ModelSchema, Model())) == "meta"
