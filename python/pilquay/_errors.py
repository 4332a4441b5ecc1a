"""The error that the Python front raises for an error report of the module."""


class PilquayError(ValueError):
    """An error report of the module: ``identifier`` and ``message`` as the
    module gave them."""

    def __init__(self, identifier, message):
        super().__init__(message)
        self.identifier = identifier
        self.message = message

    def __repr__(self):
        return f"PilquayError({self.identifier!r}, {self.message!r})"
