"""Plain Python renderings of algorithm steps, for tests whose expected result
depends on the steps (NaN, signed zeros, equal elements)."""


def insertion_sort(values):
    """Insertion sort shifting only strictly greater elements (earlier element left of >)."""
    a = list(values)
    for i in range(1, len(a)):
        v, j = a[i], i
        while j > 0 and a[j - 1] > v:
            a[j] = a[j - 1]
            j -= 1
        a[j] = v
    return a
