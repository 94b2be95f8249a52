"""JSON text of the scene description, with fast paths for large arrays."""

import json

import numpy as np


def string(text):
    return json.dumps(text, ensure_ascii=False)


def number(value):
    return json.dumps(float(value))


def rows(array, fmt):
    """Rows of a 2-D array as a JSON array of arrays, one %-format per value."""
    count, width = array.shape
    if count == 0:
        return "[]"
    row = "[" + ",".join([fmt] * width) + "]"
    return "[" + (",".join([row] * count) % tuple(array.ravel().tolist())) + "]"


def float_rows(array):
    # Nine significant digits give back the same 32-bit float.
    return rows(np.asarray(array, dtype=np.float32).astype(np.float64), "%.9g")


def int_rows(array):
    return rows(np.asarray(array, dtype=np.int64), "%d")


def obj(pairs):
    """An object from (key, text) pairs whose values are JSON texts already."""
    return "{" + ",".join(string(key) + ":" + text for key, text in pairs) + "}"
