% The extension without a server: the checks before any connection, a failed
% connect, and the exit hook.
vqdaq_check(islogical(vqDAQ('connected')) && ~vqDAQ('connected'), 'connected before connect');

notConnected = "Server not connected. Use 'vqDAQ('''connect''', ...) first.";
cases = {
  @() vqDAQ(),                          'At least one argument is needed.'
  @() vqDAQ(5),                         'First argument has to be a string.'
  @() vqDAQ(''),                        'First argument has to be a string.'
  @() vqDAQ(['get'; 'set']),            'First argument has to be a string.'
  @() vqDAQ(repmat('a', 1, 40), 1),     'Command string too long.'
  @() vqDAQ('getDouble', '/dev0/a'),    notConnected
  @() vqDAQ('foo'),                     notConnected
  @() vqDAQ(repmat('a', 1, 39), 1),     notConnected
  @() vqDAQ('UINT32toFLOAT', 1),        notConnected
  @() vqDAQ('connect', '127.0.0.1', 70000),   'Port must be a number from 0 to 65535.'
  @() vqDAQ('connect', '127.0.0.1', -1),      'Port must be a number from 0 to 65535.'
  @() vqDAQ('connect', '127.0.0.1', NaN),     'Port must be a number from 0 to 65535.'
  @() vqDAQ('connect', '127.0.0.1', '8004'),  'Parameter is not a scalar value.'
  @() vqDAQ('connect', 5),                    'Command string too long.'
  @() vqDAQ('connect', '127.0.0.1', 1, 1.5e19), 'Parameter value 15000000000000000000.000000 is not a number that converts to a 64-bit integer.'
};
for i = 1:rows(cases)
  % Refusals of the extension itself carry the general error 0x8000.
  vqdaq_expect_error(cases{i, 1}, cases{i, 2}, 'vqAPI:error_32768');
end

% Two outputs are refused before anything else.
try
  [a, b] = vqDAQ('connected');
  error('vqdaq:test', 'two outputs accepted');
catch err
  vqdaq_check(strcmp(err.message, 'vqDAQ: At maximum one argument is returned.'), 'two outputs: %s', err.message);
end

% A connect to a port where nothing listens prints the banner, fails with the
% C API's code and leaves the gateway unconnected.
raised = false;
try
  vqDAQ('connect', '127.0.0.1', 1);
catch err
  raised = true;
end
vqdaq_check(raised, 'connect to a closed port succeeded');
% 0x800C: the connection is not open.
vqdaq_check(strcmp(err.identifier, 'vqAPI:error_32780'), 'identifier %s', err.identifier);
vqdaq_check(strncmp(err.message, 'vqDAQ: VQAPIException with status code: 32780. ', 47), 'message %s', err.message);
out = evalc('try; vqDAQ(''connect'', ''127.0.0.1'', 1); catch; end');
vqdaq_check(~isempty(regexp(out, '^vqDAQ version [A-Z][a-z][a-z] [ 0-9][0-9] [0-9]{4} accessing server 127.0.0.1 1.', 'once')), ...
            'banner: %s', out);
vqdaq_check(~vqDAQ('connected'), 'connected after a failed connect');

% The exit hook runs also without a connection, quietly; the extension loads again.
out = evalc('clear vqDAQ');
vqdaq_check(isempty(out), 'clear printed: %s', out);
vqdaq_check(~vqDAQ('connected'), 'connected after clear');
disp('vqdaq_offline: all checks passed');
