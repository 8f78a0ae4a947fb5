function vqdaq_expect_coded_error(call, what)
  % Fails unless call() raises an error whose identifier is "vqAPI:error_"
  % and a non-zero decimal code, the code its message names where the message
  % names one (a C API failure), else the general error 32768 (0x8000).
  err = vqdaq_raised_error(call, what);
  code = regexp(err.message, 'status code: ([0-9]+)\.', 'tokens', 'once');
  if isempty(code)
    expected = 'vqAPI:error_32768';
  else
    expected = ['vqAPI:error_' code{1}];
  end
  if ~strcmp(err.identifier, expected) || strcmp(err.identifier, 'vqAPI:error_0')
    error('vqdaq:test', '%s: expected the identifier "%s", got "%s" (message "%s")', what, expected, err.identifier, ...
          err.message);
  end
end
