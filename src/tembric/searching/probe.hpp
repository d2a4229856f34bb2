// What a search learns from looking at one position. The searches are written
// once over positions and a probe; the probe reads the element (an array slot,
// or a Python list item converted on demand) and compares it with the target.
#pragma once

#include <cstddef>

namespace tembric::searching {

enum class Probe {
    Equal,    // the element equals the target
    Below,    // the element is less than the target: the target lies above
    Above,    // neither equal nor less (a NaN on either side lands here)
    Differs,  // not equal; a probe that tests equality only
    Gone,     // there is no element at this position (a list that shrank)
};

// Equality first, then `key < target`. With a NaN on either side both are
// false, so the halving moves down, as `target > key` would.
template <class K, class T>
constexpr Probe compare_with_target(const K& key, const T& target) {
    if (key == target) return Probe::Equal;
    return key < target ? Probe::Below : Probe::Above;
}

}  // namespace tembric::searching
