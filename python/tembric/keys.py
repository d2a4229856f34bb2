"""The order keys of the fixed-key array sorts, rendered in NumPy: the
library's own keys, for the benchmark's checks and the tests.

`morton_keys` orders complex values (each part rounded to binary32), `half_keys`
binary16 patterns; a stable sort by the key is the order the library gives.
"""

from __future__ import annotations

import numpy as np

__all__ = ["float32_order_bits", "half_keys", "morton_keys"]


def float32_order_bits(values: np.ndarray) -> np.ndarray:
    """Binary32 patterns mapped so that their unsigned order is the float order."""
    u = np.ascontiguousarray(values, dtype=np.float32).view(np.uint32)
    return np.where(u & np.uint32(0x8000_0000), ~u, u | np.uint32(0x8000_0000))


def spread_bits(x: np.ndarray) -> np.ndarray:
    """The 32 bits of each x moved to the even bit positions of a 64-bit word."""
    v = x.astype(np.uint64)
    for shift, mask in ((16, 0x0000_FFFF_0000_FFFF), (8, 0x00FF_00FF_00FF_00FF),
                        (4, 0x0F0F_0F0F_0F0F_0F0F), (2, 0x3333_3333_3333_3333),
                        (1, 0x5555_5555_5555_5555)):
        v = (v | (v << np.uint64(shift))) & np.uint64(mask)
    return v


def morton_keys(values: np.ndarray) -> np.ndarray:
    """Complex order: both parts rounded to binary32, mapped to order bits and
    interleaved, the imaginary part's bit above the real part's."""
    re = float32_order_bits(values.real.astype(np.float32))
    im = float32_order_bits(values.imag.astype(np.float32))
    keys: np.ndarray = spread_bits(re) | (spread_bits(im) << np.uint64(1))
    return keys


def half_keys(values: np.ndarray) -> np.ndarray:
    """Binary16 order: the pattern inverted when its sign bit is set, else the sign bit set."""
    h = np.ascontiguousarray(values).view(np.uint16)
    return np.where(h & np.uint16(0x8000), ~h, h | np.uint16(0x8000))
