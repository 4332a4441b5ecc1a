"""The front's table of the module's errors: it is the list that the build
wrote, every entry has a hint (or a message that names its operand), and the
module's reports are found in it by identifier and message."""
import string

import numpy as np
import pytest

from pilquay import PilquayError, _call, _errors
from pilquay._error_table import ERRORS

IDENTIFIERS = {"quensel:dorvane:VokErr", "vantor:dorvane:VokErr"}

# Six operands of distinct sizes, so that every size field has a value.
SIX = (np.ones((2, 3)), np.ones((3, 1)), np.ones((1, 4)), np.ones((1, 2)),
       np.ones((5, 6)), np.ones((7, 8)))


def sample_message(message):
    """A message as the module gives it: formats name ZI (and int32)."""
    return message % ("ZI", "int32")[:message.count("%s")]


def test_the_table_holds_the_modules_errors():
    assert len(ERRORS) >= 10  # the entry point's three and the seven checks at least
    for name, (identifier, message, hint) in ERRORS.items():
        assert name.startswith("k"), name
        assert identifier in IDENTIFIERS, name


@pytest.mark.parametrize("name", sorted(ERRORS))
def test_every_entry_has_a_hint_unless_its_message_names_the_operand(name):
    identifier, message, hint = ERRORS[name]
    assert bool(hint) != ("%s" in message), "a hint, or a message that names its operand"
    fields = [f for _, f, _, _ in string.Formatter().parse(hint) if f]
    got = _errors.hint_for(identifier, sample_message(message), SIX)
    if hint:
        # Every field names a size the front knows, and the sentence has them.
        assert got is not None and "{" not in got, got
        for field in fields:
            assert _errors._field(field, SIX) in got, field
    else:
        assert got is None


@pytest.mark.parametrize("name", sorted(ERRORS))
def test_reports_are_found_by_identifier_and_message(name):
    identifier, message, _ = ERRORS[name]
    text = sample_message(message)
    assert _errors.error_name(identifier, text) == name
    other = (IDENTIFIERS - {identifier}).pop()
    assert _errors.error_name(other, text) is None
    assert _errors.error_name(identifier, text + " ") is None
    assert _errors.is_error(PilquayError(identifier, text), name)


def test_hints_need_the_operands_they_name():
    """Fewer than six operands: only the hints that name no operand's size."""
    for name, (identifier, message, hint) in ERRORS.items():
        got = _errors.hint_for(identifier, sample_message(message), SIX[:5])
        needs_operands = any(f and f != "operand_count"
                             for _, f, _, _ in string.Formatter().parse(hint))
        assert (got is None) == (needs_operands or not hint), name


# One host-ready operand list per entry that the front can meet: A 2x2, B 2x1,
# C 1x2, D 1x1, X 3x1, ZI 2x1 with one thing changed.
def _operands(**changes):
    ops = dict(A=np.full((2, 2), 0.5), B=np.ones((2, 1)), C=np.ones((1, 2)), D=np.ones((1, 1)),
               X=np.ones((3, 1)), ZI=np.zeros((2, 1)))
    ops.update(changes)
    return [ops[k] for k in ("A", "B", "C", "D", "X", "ZI") if ops[k] is not None]


CALLS = {
    "kOperandExtentTooLarge": _operands(X=np.empty((0, 2 ** 31))),
    "kOperandCountsTooLarge": _operands(ZI=np.empty((0, 65536, 65536))),
    "kColumnsOfXAndZI": _operands(ZI=np.zeros((2, 2))),
    "kStatesOfA": _operands(ZI=np.zeros((3, 1))),
    "kSquareA": _operands(A=np.ones((2, 3)), ZI=np.zeros((3, 1))),
    "kScalarD": _operands(D=np.ones((1, 2))),
    "kRowsOfB": _operands(B=np.ones((1, 2))),
    "kColumnB": _operands(B=np.ones((2, 2))),
    "kRowC": _operands(C=np.ones((2, 1))),
    "kColumnsOfC": _operands(C=np.ones((1, 3))),
    "kColumnOfB": _operands(B=np.ones((2, 0))),
    "kRowOfC": _operands(C=np.ones((0, 2))),
}
# The front always passes six operands, float64 or complex128, and asks for
# two results.
OUT_OF_THE_FRONTS_REACH = {"kTooFewInputs", "kTooManyOutputs", "kOperandNotDouble"}


def test_every_entry_is_called_or_out_of_reach():
    assert set(CALLS) | OUT_OF_THE_FRONTS_REACH == set(ERRORS)


@pytest.mark.parametrize("name", sorted(CALLS))
def test_the_modules_report_is_the_tables_entry(name):
    """The table that the build wrote agrees with what the module reports."""
    with pytest.raises(PilquayError) as info:
        ops = CALLS[name]
        _call.run(tuple(ops[:4]), ops[4], ops[5], threads=1)
    assert _errors.error_name(info.value.identifier, info.value.message) == name
