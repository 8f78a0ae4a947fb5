% The gateway's errors against a live connection: one table of calls with
% their messages, each with the identifier of its result code (the general
% error 0x8000 for a refusal made from a text alone, never 0). A failed
% command leaves the gateway as it was. Last, the server goes away.
vqdaq_connect(5);
tc = '/dev0/demods/0/timeconstant';
vqDAQ('setDouble', tc, 0.02);
h = uint64(123456789);  % names no module
noScalar = 'Parameter is not a scalar value.';
noInt = 'No implicit conversion to integer of type ''int64'' available.';
path99 = ['/dev0/' repmat('a', 1, 93)];
vqdaq_check(columns(path99) == 99, 'path length');

cases = {
  @() vqDAQ('getDouble'),                       'At least two arguments are needed.'
  @() vqDAQ('foo', 1),                          'Unknown command ''foo''.'
  @() vqDAQ(repmat('c', 1, 39), 1),             ['Unknown command ''' repmat('c', 1, 39) '''.']
  @() vqDAQ(repmat('c', 1, 40), 1),             'Command string too long.'
  @() vqDAQ('getDouble', [path99 'b']),         'Path string too long.'
  @() vqDAQ('getDouble', 5),                    'Path must be a string.'
  @() vqDAQ('getDouble', ['/dev0'; '/dev1']),   'Path must be a string.'
  @() vqDAQ('getDouble', [tc char(0) 'x']),     'Path must not contain a zero character.'
  @() vqDAQ('setInt', tc, uint32(5)),           noInt
  @() vqDAQ('setInt', tc, [1 2]),               noScalar
  @() vqDAQ('setInt', tc, true),                noScalar
  @() vqDAQ('setInt', tc, 1 + 2i),              noScalar
  @() vqDAQ('setInt', tc, sparse(1)),           noScalar
  @() vqDAQ('setInt', tc, NaN),                 'Parameter value nan is not a number that converts to a 64-bit integer.'
  @() vqDAQ('setInt', tc, -Inf),                'Parameter value -inf is not a number that converts to a 64-bit integer.'
  @() vqDAQ('setInt', tc, 2^63),                'Parameter value 9223372036854775808.000000 is not a number that converts to a 64-bit integer.'
  @() vqDAQ('UINT32toFLOAT', 2^64),             'Parameter value 18446744073709551616.000000 is not a number that converts to a 64-bit integer.'
  @() vqDAQ('UINT32toFLOAT', int64(1)),         'No implicit conversion to integer of type ''uint32'' available.'
  @() vqDAQ('setDouble', tc, single(1)),        'No implicit conversion to double available.'
  @() vqDAQ('setDouble', tc, 'abc'),            noScalar
  @() vqDAQ('setDouble', tc),                   'At least three arguments are needed.'
  @() vqDAQ('writeDebugLog', 1),                'At least three arguments are needed.'
  @() vqDAQ('setByte', tc, [1 2 3]),            'Parameter is not a byte array of type ''uint8''.'
  @() vqDAQ('setByte', tc, uint8([1 2; 3 4])),  'Parameter is not a byte array of type ''uint8''.'
  @() vqDAQ('execute', 1),                      'Parameter is not a handle (uint64).'
  @() vqDAQ('execute', uint64([1 2])),          'Parameter is not a handle (uint64).'
  @() vqDAQ('execute', h),                      'Illegal handle.'
  @() vqDAQ('read', h),                         'Illegal handle.'
  @() vqDAQ('set', h, 'rate', true),            'Not supported data type for set command.'
  @() vqDAQ('set', h, 'rate'),                  'Illegal number of arguments.'
  @() vqDAQ('set', h, 'rate', 1, 2),            'Illegal number of arguments.'
  @() vqDAQ('set', h, 'rate', 1),               'Illegal handle.'
  @() vqDAQ('listNodes', h),                    'At least three arguments are needed.'
  @() vqDAQ('subscribe', h),                    'At least three arguments are needed.'
  @() vqDAQ('get', h),                          'At least three arguments are needed.'
  @() vqDAQ('save', h),                         'At least three arguments are needed.'
  @() vqDAQ('poll', -1, 10),                    'Recording time must be positive.'
  @() vqDAQ('logOn', 1, '/tmp/x.log', 7),       'Illegal format type for logger.'
  @() vqDAQ('connectDevice', repmat('d', 1, 65535), 'x'), 'Command string too long.'
  @() vqDAQ('writeDebugLog', 1, repmat('m', 1, 1000)),    'Command string too long.'
};
for i = 1:rows(cases)
  try
    vqdaq_expect_error(cases{i, 1}, cases{i, 2}, 'vqAPI:error_32768');
  catch err
    error('vqdaq:test', 'case %d: %s', i, err.message);
  end
end

% What Python refuses the extension refuses too: a subscription of nothing
% (the server would take it without a word and a poll wait for nothing) and
% a value no node takes; the node keeps its value.
refused = {
  @() vqDAQ('subscribe', '/dev0/demods/0/smaple'), 'No node matches /dev0/demods/0/smaple to subscribe to.', 'vqAPI:error_16387'
  @() vqDAQ('subscribe', '/dev0/demods/*/smaple'), 'No node matches /dev0/demods/*/smaple to subscribe to.', 'vqAPI:error_16387'
  @() vqDAQ('subscribe', '/dev9/*'),               'No node matches /dev9/* to subscribe to.', 'vqAPI:error_32782'
  @() vqDAQ('subscribe', '/'),                     'No node matches / to subscribe to.', 'vqAPI:error_16387'
  @() vqDAQ('setDouble', tc, NaN),                 'NaN is no value a node takes.', 'vqAPI:error_32768'
  @() vqDAQ('syncSetDouble', tc, NaN),             'NaN is no value a node takes.', 'vqAPI:error_32768'
  @() vqDAQ('setDouble', tc, Inf),                 'An infinite value is no value a node takes.', 'vqAPI:error_32768'
  @() vqDAQ('syncSetDouble', tc, -Inf),            'An infinite value is no value a node takes.', 'vqAPI:error_32768'
};
vqdaq_expect_errors(refused, 'refusal');
vqdaq_check(abs(vqDAQ('getDouble', tc) - 0.02) < 1e-9, 'a refused value changed %s', tc);
vqDAQ('subscribe', '/dev0/demods/*/sample');
vqDAQ('unsubscribe', '/dev0/demods/*/sample');

% A path of no device has no time base; a device's own path has the time
% base of its nodes.
vqdaq_expect_error(@() vqDAQ('getTimeBase', '/nowhere/x'), ...
                   'Could not extract base path from /nowhere/x: a time base is a device''s (/dev0/demods/0/sample).', ...
                   'vqAPI:error_16387');
vqdaq_check(vqDAQ('getTimeBase', '/dev0') == vqDAQ('getTimeBase', '/dev0/demods/0/sample'), 'time base of /dev0');
vqdaq_check(vqDAQ('getTimeBase', '/DEV0/') > 0, 'time base of /DEV0/');

% Refusals of every kind: each identifier names the code of its refusal, and
% a C API failure's code is the one its message names.
refusals = {
  'bad handle',         @() vqDAQ('progress', uint64(0))
  'bad type',           @() vqDAQ('set', h, 'rate', true)
  'negative time-out',  @() vqDAQ('sweep', int64(-1))
  'path with NUL',      @() vqDAQ('getDouble', ['/dev0/demods/0/rate' char(0) 'x'])
  'missing node',       @() vqDAQ('getDouble', '/dev0/demods/0/nosuchnode')
};
for i = 1:rows(refusals)
  vqdaq_expect_coded_error(refusals{i, 2}, refusals{i, 1});
end

% Accepted at the limits: a 39-character word reaches the command lookup
% above, a 99-character path reaches the server; "set" with a handle alone
% does nothing.
try
  vqDAQ('getDouble', path99);
  error('vqdaq:test', 'a get of a missing node succeeded');
catch err
  vqdaq_check(~isempty(regexp(err.identifier, '^vqAPI:error_[1-9][0-9]*$', 'once')), 'identifier %s', err.identifier);
  vqdaq_check(~isempty(strfind(err.message, path99)), 'message %s', err.message);
end
vqDAQ('set', h);

% A C API failure: the identifier carries the code the message names; a
% percent sign in the path reaches the message unchanged.
for path = {'/dev0/%d%s/x', '/dev0/dios/0/input'}
  try
    vqDAQ('getDouble', path{1});
    error('vqdaq:test', 'get of %s succeeded', path{1});
  catch err
    code = regexp(err.message, 'status code: ([0-9]+)\.', 'tokens', 'once');
    vqdaq_check(~isempty(code), 'no status code in "%s"', err.message);
    vqdaq_check(strcmp(err.identifier, ['vqAPI:error_' code{1}]), 'identifier %s for %s', err.identifier, err.message);
    vqdaq_check(~isempty(strfind(err.message, ['on path ' path{1} ' '])), 'path not unchanged in "%s"', err.message);
  end
end

% Nothing above changed the gateway: still connected, the value unchanged.
vqdaq_check(vqDAQ('connected'), 'connection lost');
vqdaq_check(abs(vqDAQ('getDouble', tc) - 0.02) < 1e-3, 'value changed by failed commands');

% A closed connection: the server ends; a get then fails with the C API's code.
kill(str2double(getenv('VQ_TEST_SERVER_PID')), 15);
closed = false;
for attempt = 1:100
  try
    vqDAQ('getDouble', tc);
    pause(0.1);
  catch err
    closed = true;
    break;
  end
end
vqdaq_check(closed, 'gets still answered after the server ended');
vqdaq_expect_coded_error(@() vqDAQ('getDouble', tc), 'closed connection');
disp('vqdaq_errors: all checks passed');
