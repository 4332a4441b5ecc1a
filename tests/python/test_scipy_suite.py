"""SciPy's own tests of lfilter, sosfilt, filtfilt and sosfiltfilt, run with
pilquay's calls in place of SciPy's: the test classes of the installed
scipy.signal.tests.test_signaltools, collected here, with the module's
names rebound to pilquay's for the duration of each test."""
import pytest

import pilquay
from pilquay import _zero_phase

st = pytest.importorskip("scipy.signal.tests.test_signaltools")

from scipy.signal.tests.test_signaltools import (  # noqa: E402,F401 - collected by pytest
    TestFiltFilt, TestLFilterZI, TestLinearFilterComplex64, TestLinearFilterComplex128,
    TestLinearFilterComplexExtended, TestLinearFilterDecimal, TestLinearFilterFloat32,
    TestLinearFilterFloat64, TestLinearFilterFloatExtended, TestLinearFilterObject,
    TestSOSFiltFilt, TestSOSFilt, test_filtfilt_gust, test_lfilter_bad_object,
    test_lfilter_notimplemented_input)

SWAPPED = {
    "lfilter": pilquay.lfilter, "sosfilt": pilquay.sosfilt, "filtfilt": pilquay.filtfilt,
    "sosfiltfilt": pilquay.sosfiltfilt, "lfilter_zi": pilquay.lfilter_zi,
    "sosfilt_zi": pilquay.sosfilt_zi, "lfiltic": pilquay.lfiltic,
    "_filtfilt_gust": _zero_phase.gust,
}


@pytest.fixture(autouse=True)
def pilquay_calls(monkeypatch):
    for name, call in SWAPPED.items():
        monkeypatch.setattr(st, name, call)
