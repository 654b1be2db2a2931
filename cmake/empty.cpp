// The shared library is made of zaz_core as a whole; this unit only gives it a source.
