function vqdaq_expect_error(call, message, identifier)
  % Fails unless call() raises an error with this message (Octave's
  % "vqDAQ: " prefix stripped) and, when given, this identifier.
  err = vqdaq_raised_error(call, ['expected "' message '"']);
  text = regexprep(err.message, '^(vqDAQ|vqDAQKindsProbe): ', '');
  if ~strcmp(text, message)
    error('vqdaq:test', 'expected the message "%s", got "%s"', message, text);
  end
  if nargin > 2 && ~strcmp(err.identifier, identifier)
    error('vqdaq:test', 'expected the identifier "%s", got "%s" (message "%s")', identifier, err.identifier, text);
  end
end
