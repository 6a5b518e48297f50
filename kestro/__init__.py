"""kestro: database access for Python. The Firebird driver is ``kestro.firebird``."""

# The source folder and the build folder both hold a ``kestro`` package; the
# extension modules sit in the build one. Let either find them.
__path__ = __import__("pkgutil").extend_path(__path__, __name__)
