"""The correctly rounded logistic of a double, computed with mpmath.

For a double x, logistic_bits(x) is the bit pattern of the double nearest to
the exact real 1 / (1 + e^-x) (round to nearest, ties to even; results below
2^-1022 rounded at the 2^-1074 grid of the subnormals; NaN for NaN). It
never uses the platform's floating-point functions: x is taken apart into
an integer and a power of two, the expression is evaluated with mpmath's
integer-based arithmetic, and the rounding to a double is done here on the
integers.

Ziv's method. At a working precision of p bits, each of the three steps
(e^-x, 1 + that, 1 / that) is within one unit of its p-bit result, so the
computed value y is within 2^(4-p) |y| of the exact one (a bound kept loose
on purpose: 2^(6-p) is used). When both ends of that interval round to the
same double, that double is the answer; otherwise the value lies too close
to a midpoint between two doubles to decide at p bits, and p is doubled.
The exact value is never itself a midpoint: a midpoint is rational, and
e^-x is irrational for every rational x other than 0 (Lindemann), where
the value 1/2 is a double.
"""

import math
import struct

import mpmath
from mpmath.libmp import fone, from_man_exp, mpf_add, mpf_div, mpf_exp, mpf_neg

START_PRECISION = 128
MAX_PRECISION = 1 << 16
ERROR_BITS = 6  # the interval's half width is 2^(ERROR_BITS - p) |y|

SIGN = 1 << 63
EXPONENT_MASK = 0x7FF << 52
FRACTION_MASK = (1 << 52) - 1
NAN = 0x7FF8000000000000


def is_nan(bits):
    return (bits & EXPONENT_MASK) == EXPONENT_MASK and (bits & FRACTION_MASK) != 0


def to_float(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


def to_bits(value):
    return struct.unpack("<Q", struct.pack("<d", value))[0]


def ordinal(bits):
    """The position of a non-NaN double on the number line, as an integer:
    consecutive doubles have consecutive ordinals; -0 and +0 share 0."""
    return -(bits & ~SIGN) if bits & SIGN else bits


def from_ordinal(n):
    return (-n) | SIGN if n < 0 else n


def split_double(bits):
    """The double as (negative, integer m, exponent e) with |x| = m 2^e."""
    biased = (bits >> 52) & 0x7FF
    fraction = bits & FRACTION_MASK
    if biased == 0:
        return bool(bits & SIGN), fraction, -1074
    return bool(bits & SIGN), fraction | (1 << 52), biased - 1075


def _round_scaled(man, exp):
    """The double nearest to man 2^exp (man > 0, value below 2^1024), ties
    to even, as (bits, quantum): the result is a multiple of 2^quantum."""
    e = exp + man.bit_length() - 1  # 2^e <= value < 2^(e+1)
    quantum = max(e, -1022) - 52
    if exp >= quantum:
        m = man << (exp - quantum)
    elif quantum - exp > man.bit_length():
        m = 0  # below half of 2^quantum (the shift can be huge: e^800 has a 1000-bit exponent)
    else:
        shift = quantum - exp
        m = man >> shift
        rest = man & ((1 << shift) - 1)
        half = 1 << (shift - 1)
        if rest > half or (rest == half and m & 1):
            m += 1
    # m 2^quantum is a double (m <= 2^53), so ldexp is exact.
    return to_bits(math.ldexp(m, quantum)), quantum


def _midpoint_distance(man, exp):
    """How far man 2^exp lies from the nearest midpoint between two doubles,
    in units in the last place of the double it rounds to (0 to 1/2)."""
    e = exp + man.bit_length() - 1
    quantum = max(e, -1022) - 52
    shift = quantum - exp
    if shift <= 0:
        return 0.5  # a double itself
    if shift > man.bit_length() + 1:  # below a quarter of 2^quantum
        drop = man.bit_length() - 60
        return 0.5 - math.ldexp(man >> drop, drop - shift) if drop > 0 else 0.5 - math.ldexp(man, -shift)
    rest = man & ((1 << shift) - 1)
    off = abs(rest - (1 << (shift - 1)))
    if off == 0:
        return 0.0
    drop = max(0, off.bit_length() - 60)
    return math.ldexp(off >> drop, drop - shift)


def _logistic_at(bits, prec):
    negative, m, e = split_double(bits)
    x = from_man_exp(m, e)
    minus_x = x if negative else mpf_neg(x)
    t = mpf_exp(minus_x, prec)
    return mpf_div(fone, mpf_add(fone, t, prec), prec)


def logistic(bits, start=START_PRECISION):
    """(result bits, precision that decided it, distance of the exact value
    from the nearest midpoint in units in the last place) for the double
    whose bit pattern is bits."""
    if is_nan(bits):
        return NAN, 0, 0.5
    if (bits & ~SIGN) == EXPONENT_MASK:  # infinities
        return (0 if bits & SIGN else to_bits(1.0)), 0, 0.5
    prec = start
    while prec <= MAX_PRECISION:
        sign, man, exp, _ = _logistic_at(bits, prec)
        assert sign == 0 and man > 0, "the logistic of a finite double is positive"
        widen = prec - ERROR_BITS
        scaled = man << widen  # y = scaled 2^(exp - widen); the error is at most man
        low, _ = _round_scaled(scaled - man, exp - widen)
        high, _ = _round_scaled(scaled + man, exp - widen)
        if low == high:
            return low, prec, _midpoint_distance(man, exp)
        prec *= 2
    raise ArithmeticError("no decision at %d bits for x bits %016x" % (MAX_PRECISION, bits))


def ulps_apart(a, b):
    """How many doubles apart two non-NaN bit patterns are."""
    return abs(ordinal(a) - ordinal(b))


def mpmath_version():
    return mpmath.__version__


def describe(bits):
    """A double for a reader: its shortest decimal form and its bits."""
    return "%s (%016x)" % (repr(to_float(bits)), bits)
