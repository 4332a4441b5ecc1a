"""The examples in the package's docstrings run and print what they show;
help(pilquay) lists the whole API."""
import doctest
import importlib
import pkgutil

import pytest

import pilquay

MODULES = ["pilquay"] + sorted("pilquay." + m.name for m in pkgutil.iter_modules(pilquay.__path__)
                               if m.name != "_build_paths")
# The modules whose docstrings show the API at work.
WITH_EXAMPLES = {"pilquay", "pilquay._core", "pilquay._errors", "pilquay._stream_filter",
                 "pilquay._dask"}


@pytest.mark.parametrize("name", MODULES)
def test_examples_run_as_shown(name):
    result = doctest.testmod(importlib.import_module(name),
                             optionflags=doctest.NORMALIZE_WHITESPACE)
    assert result.failed == 0
    assert result.attempted > 0 or name not in WITH_EXAMPLES


def test_help_lists_the_api():
    for name in pilquay.__all__:
        if name != "__version__":
            assert f"\n{name}" in pilquay.__doc__, name
