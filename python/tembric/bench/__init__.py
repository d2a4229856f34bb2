"""The benchmark behind ``tembric bench``: element kinds, data shapes, timing,
checking, and the table, files and plots it writes."""
