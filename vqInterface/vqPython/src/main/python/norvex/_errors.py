"""The exception of the Python client."""


class vqAPIError(RuntimeError):
    """A failure of the data server, the C API or the client.

    ``code`` is the C API result code (0x8000, the general error, where no
    code more specific applies), ``message`` the text; ``identifier`` is the
    MATLAB extension's error identifier for the same failure.
    """

    def __init__(self, message, code=0x8000):
        super().__init__(message)
        self.message = message
        self.code = int(code)

    @property
    def identifier(self):
        return "vqAPI:error_%d" % self.code

    def __repr__(self):
        return "vqAPIError(%r, code=0x%x)" % (self.message, self.code)
