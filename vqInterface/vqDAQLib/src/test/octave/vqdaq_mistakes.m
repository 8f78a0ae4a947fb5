% The MATLAB extension's side of the clients' table of mistakes: each
% mistake made against the test's data server (dev0 connected), one line per
% row: "MISTAKE", its name, the error's identifier and its message, tab
% apart; "NONE" for the identifier of a call that raised nothing. The
% table's runner compares the lines with what Python and the C API give.
vqdaq_connect(5);
tc = '/dev0/demods/0/timeconstant';
label = '/dev0/system/preset/records/0/label';
slashed = '/dev0/auxins/0/sample/';
vqDAQ('syncSetDouble', tc, 0.0125);
sweep = vqDAQ('sweep', int64(100));
rows = {
  'a node that does not exist',               @() vqDAQ('getDouble', '/dev0/no/such/node')
  'a set of a read-only node',                @() vqDAQ('syncSetInt', '/vq/about/revision', int64(1))
  'NaN for a double',                         @() vqDAQ('setDouble', tc, NaN)
  'inf for a double',                         @() vqDAQ('setDouble', tc, Inf)
  '-inf set synchronously',                   @() vqDAQ('syncSetDouble', tc, -Inf)
  'a subscription of nothing',                @() vqDAQ('subscribe', '/dev0/no/such/stream')
  'a wildcard subscription of nothing',       @() vqDAQ('subscribe', '/dev0/demods/*/smaple')
  'a subscription of a device not connected', @() vqDAQ('subscribe', '/dev9/demods/0/sample')
  'a subscription with a slash at the end',   @() vqDAQ('subscribe', slashed)
  'a byte value longer than any',             @() vqDAQ('setByte', label, repmat(uint8('x'), 1, 100000))
  'a label longer than the node holds',       @() vqDAQ('setByte', label, repmat(uint8('x'), 1, 200))
  'a device the server does not see',         @() vqDAQ('connectDevice', 'dev9', '1GbE')
  'an integer read of a fraction',            @() vqDAQ('getInt', tc)
  'a time base of a path of no device',       @() vqDAQ('getTimeBase', '/nowhere/x')
  'a misspelt module parameter',              @() vqDAQ('set', sweep, 'sweep/strat', 1000)
  'a misspelt module parameter read',         @() vqDAQ('get', sweep, 'sweep/strat')
  'inf for a module parameter',               @() vqDAQ('set', sweep, 'sweep/start', Inf)
  'a module subscription of a misspelt path', @() vqDAQ('subscribe', sweep, '/dev0/demods/0/smaple')
  'a module subscription with a slash at the end', @() vqDAQ('subscribe', sweep, slashed)
  'a handle nobody made',                     @() vqDAQ('execute', uint64(12345))
};
for i = 1:size(rows, 1)
  identifier = 'NONE';
  message = '';
  try
    rows{i, 2}();
  catch err
    identifier = err.identifier;
    message = regexprep(err.message, '[\t\n]', ' ');
  end
  printf('MISTAKE\t%s\t%s\t%s\n', rows{i, 1}, identifier, message);
end
vqDAQ('clear', sweep);
