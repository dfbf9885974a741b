"""Subclasses of the built-in types: they carry the same values as the exact types but take
the general road (str(), isoformat(), json.dumps and the text readers), so the two roads can be
compared value for value."""

import datetime
import decimal
import uuid

Decimal = decimal.Decimal


class SubStr(str):
    pass


class SubInt(int):
    pass


class SubFloat(float):
    pass


class SubDecimal(Decimal):
    pass


class SubDateTime(datetime.datetime):
    pass


class SubDate(datetime.date):
    pass


class SubTime(datetime.time):
    pass


class SubUUID(uuid.UUID):
    pass


class SubList(list):
    pass


class SubDict(dict):
    pass


class SubBytes(bytes):
    pass


def general_road(value):
    """The same value as an instance of a subclass, so serialization takes the general road."""
    if isinstance(value, bool) or value is None:
        return value
    if isinstance(value, str):
        return SubStr(value)
    if isinstance(value, int):
        return SubInt(value)
    if isinstance(value, float):
        return SubFloat(value)
    if isinstance(value, Decimal):
        return SubDecimal(value)
    if isinstance(value, datetime.datetime):
        return SubDateTime(value.year, value.month, value.day, value.hour, value.minute, value.second,
                           value.microsecond, value.tzinfo)
    if isinstance(value, datetime.date):
        return SubDate(value.year, value.month, value.day)
    if isinstance(value, datetime.time):
        return SubTime(value.hour, value.minute, value.second, value.microsecond, value.tzinfo)
    if isinstance(value, uuid.UUID):
        return SubUUID(int=value.int)
    if isinstance(value, (list, tuple)):
        return SubList(value)  # json.dumps writes these exactly as the plain containers
    if isinstance(value, dict):
        return SubDict(value)
    if isinstance(value, (bytes, bytearray)):
        return SubBytes(value)
    raise AssertionError(value)
