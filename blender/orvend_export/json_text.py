"""JSON text of the scene description, with fast paths for large arrays."""

import json

import numpy as np


def string(text):
    return json.dumps(text, ensure_ascii=False)


def number(value):
    return json.dumps(float(value))


# Large arrays are laid out in numpy as fixed-width text (JSON allows the
# padding blanks), which takes a fraction of the time of formatting each number.
_SPACE, _COMMA, _OPEN, _CLOSE = (ord(c) for c in " ,[]")


def _table(zeros):
    """The five ASCII columns of 0 to 99999, blank- or zero-padded on the left."""
    values = np.arange(100000, dtype=np.int64)
    out = np.empty((100000, 5), dtype=np.uint8)
    rest = values.copy()
    for column in range(4, -1, -1):
        digit = (48 + rest % 10).astype(np.uint8)
        out[:, column] = digit if zeros or column == 4 else np.where(rest > 0, digit, _SPACE)
        rest //= 10
    # One 5-byte item a number: taking rows by index copies whole items.
    return out.view(np.dtype((np.void, 5))).ravel()


_BLANK_PADDED = _table(False)
_ZERO_PADDED = _table(True)


def _take(table, values):
    return table[values].view(np.uint8).reshape(-1, 5)


def _digits(values, width):
    """Whole numbers 0 to 9999999999, right-aligned in width columns of ASCII."""
    values = np.asarray(values, dtype=np.int64)
    if width <= 5:
        return _take(_BLANK_PADDED, values)[:, 5 - width:]
    high = values // 100000
    low = values - high * 100000
    out = np.empty((len(values), 10), dtype=np.uint8)
    out[:, :5] = _take(_BLANK_PADDED, high)
    out[:, :5][high == 0] = _SPACE
    out[:, 5:] = np.where((high > 0)[:, None], _take(_ZERO_PADDED, low), _take(_BLANK_PADDED, low))
    return out[:, 10 - width:]


_LOG10_2 = 0.30102999566398120
_POWER_ZERO = 60
_POWERS = np.power(10.0, np.arange(-_POWER_ZERO, _POWER_ZERO + 1, dtype=np.float64))


def _scientific(values):
    """Floats as d.dddddddde+XX: nine significant digits, enough to give back every
    32-bit float (a decimal within 1e-9 of it, relatively, reads as that float);
    two exponent digits hold them all, from 1.4e-45 to 3.4e+38."""
    values = np.asarray(values, dtype=np.float64)
    magnitude = np.abs(values)
    # The decimal exponent from the binary one, at most one too low; then fixed.
    exponent = np.floor((np.frexp(magnitude)[1] - 1) * _LOG10_2).astype(np.int64)
    exponent[magnitude == 0] = 0
    mantissa = np.rint(magnitude * _POWERS[_POWER_ZERO + 8 - exponent]).astype(np.int64)
    high = mantissa >= 1000000000
    exponent[high] += 1
    mantissa[high] = np.rint(
        magnitude[high] * _POWERS[_POWER_ZERO + 8 - exponent[high]]).astype(np.int64)
    out = np.empty((len(values), 15), dtype=np.uint8)
    out[:, 0] = np.where(np.signbit(values), ord("-"), _SPACE)
    digits = _digits(mantissa, 9)
    digits[mantissa == 0] = ord("0")
    out[:, 1] = digits[:, 0]
    out[:, 2] = ord(".")
    out[:, 3:11] = digits[:, 1:]
    out[:, 11] = ord("e")
    out[:, 12] = np.where(exponent < 0, ord("-"), ord("+"))
    out[:, 13:15] = _take(_ZERO_PADDED, np.abs(exponent))[:, 3:]
    return out


def _rows(columns, count):
    """Rows of fixed-width ASCII columns as a JSON array of arrays."""
    if count == 0:
        return "[]"
    parts = [np.full((count, 1), _OPEN, dtype=np.uint8)]
    for index, column in enumerate(columns):
        if index:
            parts.append(np.full((count, 1), _COMMA, dtype=np.uint8))
        parts.append(column)
    parts.append(np.full((count, 1), _CLOSE, dtype=np.uint8))
    parts.append(np.full((count, 1), _COMMA, dtype=np.uint8))
    text = np.concatenate(parts, axis=1).tobytes()
    return "[" + text[:-1].decode("ascii") + "]"


def float_rows(array, zeros=0):
    """Rows of 32-bit floats, each followed by `zeros` columns of 0."""
    array = np.asarray(array, dtype=np.float32)
    if not np.isfinite(array).all():
        raise ValueError("a number is not finite")
    count, width = array.shape
    text = _scientific(array.ravel()).reshape(count, width, 15)
    zero = np.full((count, 1), ord("0"), dtype=np.uint8)
    return _rows([text[:, k] for k in range(width)] + [zero] * zeros, count)


def int_rows(array):
    """Rows of whole numbers 0 or more (indices, masks, identifiers)."""
    array = np.asarray(array, dtype=np.int64)
    if array.ndim == 1:
        array = array.reshape(-1, 1)
    count, width = array.shape
    if count and array.min() < 0:
        raise ValueError("a negative index")
    columns = []
    for k in range(width):
        top = int(array[:, k].max()) if count else 0
        columns.append(_digits(array[:, k], max(1, len(str(top)))))
    return _rows(columns, count)


def obj(pairs):
    """An object from (key, text) pairs whose values are JSON texts already."""
    return "{" + ",".join(string(key) + ":" + text for key, text in pairs) + "}"
