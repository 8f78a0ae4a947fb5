% Every device command of the extension against the real data server and the
% simulated device dev0.
port = str2double(getenv('VQ_TEST_PORT'));
home = getenv('VQ_TEST_HOME');

% ---- Connection and version commands
banner = evalc(sprintf('vqDAQ(''connect'', ''127.0.0.1'', %d, int64(5))', port));
vqdaq_check(~isempty(regexp(banner, sprintf('^vqDAQ version [A-Z][a-z][a-z] [ 0-9][0-9] [0-9]{4} accessing server 127.0.0.1 %d.\n$', port), 'once')), ...
            'banner: %s', banner);
vqdaq_check(vqDAQ('connected'), 'not connected');
vqdaq_connect(5);  % ignored, waits for dev0
vqdaq_check(isempty(evalc('vqDAQ(''connect'', ''10.0.0.1'', 1)')), 'a second connect printed something');
level = vqDAQ('getConnectionAPILevel');
vqdaq_check(isa(level, 'uint64') && level == 5, 'API level %d', double(level));
vqdaq_check(strcmp(vqDAQ('version'), '15.01'), 'version');
revision = vqDAQ('revision');
vqdaq_check(isa(revision, 'int64') && revision == 28929, 'revision');

% ---- Listing, both forms
top = vqDAQ('listNodes', '/dev0');
vqdaq_check(iscell(top) && rows(top) == 1 && any(strcmp(top, 'DEMODS')), 'listNodes /dev0');
leaves = vqDAQ('listNodes', '/dev0/demods/0', 7);
vqdaq_check(any(strcmp(leaves, '/DEV0/DEMODS/0/TIMECONSTANT')), 'listNodes with flags');
none = vqDAQ('listNodes', '/dev0/nothing/here', 0);
vqdaq_check(iscell(none) && isequal(size(none), [1 0]), 'empty listing is 1x0');

% ---- Get and set of each type, through the device
tc = '/dev0/demods/0/timeconstant';
vqDAQ('setDouble', tc, 0.01);
vqdaq_check(abs(vqDAQ('getDouble', tc) - 0.01) < 1e-4, 'setDouble/getDouble');
vqDAQ('syncSetDouble', tc, int64(1));  % an int64 taken as a double
vqdaq_check(abs(vqDAQ('getDouble', tc) - 1) < 1e-2, 'syncSetDouble with int64');
order = '/dev0/demods/0/order';
vqDAQ('setInt', order, 3.9);
got = vqDAQ('getInt', order);
vqdaq_check(isa(got, 'int64') && got == 3, 'setInt 3.9 gives 3');
vqDAQ('setInt', order, int64(5));
vqdaq_check(vqDAQ('getInt', order) == 5, 'setInt int64(5)');
vqDAQ('syncSetInt', order, 2);
vqdaq_check(vqDAQ('getInt', order) == 2, 'syncSetInt');
freq = '/dev0/oscs/0/freq';
vqDAQ('syncSetDouble', freq, 12345.5);
vqdaq_check(abs(vqDAQ('getDouble', freq) - 12345.5) < 1e-3, 'syncSetDouble frequency');
vqdaq_check(strcmp(vqDAQ('getByte', '/vq/about/version'), '15.01'), 'getByte');

% ---- Subscribe and poll: rising timestamps, the header structure
sample = '/dev0/demods/0/sample';
vqDAQ('subscribe', sample);
r = vqDAQ('poll', 0.3, 100);
vqDAQ('unsubscribe', sample);
s = r.dev0.demods(1).sample;
vqdaq_check(isa(s.timestamp, 'uint64') && columns(s.timestamp) > 50, 'poll gave %d samples', columns(s.timestamp));
vqdaq_check(all(diff(double(s.timestamp)) > 0), 'timestamps not rising');
vqdaq_check(isa(s.x, 'double') && isequal(size(s.x), size(s.timestamp)) && isa(s.bits, 'uint32'), 'sample fields');
vqdaq_check(islogical(s.time.dataloss) && isa(s.time.trigger, 'uint64'), 'header structure');
r = vqDAQ('poll', 0.1, 10, 3);  % flags given: nothing subscribed, empty
vqDAQ('sync');
vqDAQ('flush');

% ---- pollEvent: a value as an event, then nothing
vqDAQ('getAsEvent', tc);
e = [];
for i = 1:20
  e = vqDAQ('pollEvent', 100);
  if ~isempty(e) break; end
end
vqdaq_check(isstruct(e) && isa(e.timestamp, 'uint64') && abs(e.value - 1) < 1e-2, 'getAsEvent then pollEvent');
for i = 1:100
  e = vqDAQ('pollEvent', 20);
  if isempty(e) break; end
end
vqdaq_check(isa(e, 'double') && isequal(size(e), [0 0]), 'an idle pollEvent is a 0x0 double');

% ---- Sample getters and time base
g = vqDAQ('getSample', sample);
vqdaq_check(isequal(fieldnames(g)', {'timestamp', 'x', 'y', 'frequency', 'phase', 'bits', 'trigger', 'auxin0', 'auxin1'}), ...
            'getSample fields');
vqdaq_check(isa(g.timestamp, 'uint64') && g.timestamp > 0 && isa(g.bits, 'uint32') && isa(g.x, 'double'), 'getSample classes');
clockbase = vqDAQ('getDouble', '/dev0/clockbase');
tb = vqDAQ('getTimeBase', sample);
vqdaq_check(abs(tb - 1 / clockbase) < 1e-15, 'getTimeBase %g against clockbase %g', tb, clockbase);

% ---- get: a tree of the settings below a path
t = vqDAQ('get', '/dev0/demods/0');
d = t.dev0.demods(1);
vqdaq_check(abs(d.timeconstant.value - 1) < 1e-2 && d.order.value == 2 && isa(d.order.value, 'int64'), 'get tree');
vqdaq_check(~isfield(t.dev0, 'oscs'), 'get of one demodulator returned oscillators');

% ---- Device commands
vqDAQ('update');
vqDAQ('echoDevice', 'dev0');
vqDAQ('disconnectDevice', 'dev0');
vqDAQ('connectDevice', 'dev0', '1GbE');
vqDAQ('connectDevice', 'dev0', '1GbE', '');
vqdaq_check(abs(vqDAQ('getDouble', tc) - 1) < 1e-2, 'a get after connectDevice');

% ---- Command log, debug log, programRT, float bits
logFile = fullfile(home, 'commands.log');
vqDAQ('logOn', 4294967295, logFile, 1);
vqDAQ('setDouble', tc, 0.5);
vqDAQ('getInt', order);
% Neither the server nor the simulated device has a byte node a client may
% set: the bytes reach the server's read-only refusal, and the log.
try
  vqDAQ('setByte', '/vq/about/version', uint8('ab'));
  error('vqdaq:test', 'setByte of a read-only node succeeded');
catch err
  vqdaq_check(strcmp(err.identifier, 'vqAPI:error_32787'), 'setByte: %s %s', err.identifier, err.message);
end
vqDAQ('logOff');
vqDAQ('setDouble', tc, 0.25);  % after logOff: not logged
logged = fileread(logFile);
vqdaq_check(~isempty(strfind(logged, 'vqDAQ(''setDouble'', ''/dev0/demods/0/timeconstant''')), 'log: %s', logged);
vqdaq_check(~isempty(strfind(logged, 'vqDAQ(''getInt'', ''/dev0/demods/0/order'')')), 'log: %s', logged);
vqdaq_check(~isempty(strfind(logged, 'vqDAQ(''setByte'', ''/vq/about/version'', ''ab'');')), 'log: %s', logged);
vqdaq_check(isempty(strfind(logged, '0.25')), 'logged after logOff: %s', logged);

vqDAQ('setDebugLevel', 0);
% The log folder is the per-user one below /tmp: the record names this run.
token = ['vqDAQ octave test record ' home];
vqDAQ('writeDebugLog', 4, token);
[status, found] = system(sprintf('grep -rlF "%s" /tmp/vqDAQLog*', token));
vqdaq_check(status == 0 && ~isempty(strtrim(found)), 'writeDebugLog record not found');

vqdaq_expect_error(@() vqDAQ('programRT', 'dev0', fullfile(home, 'missing.mem')), ...
                   ['Can''t read mem file ' fullfile(home, 'missing.mem') '. IO error.']);

vqdaq_check(vqDAQ('UINT32toFLOAT', 1065353216) == 1.0, 'UINT32toFLOAT 1065353216');
bits = vqDAQ('FLOATtoUINT32', 1.0);
vqdaq_check(isa(bits, 'uint32') && bits == 1065353216, 'FLOATtoUINT32 1.0');
bits = vqDAQ('FLOATtoUINT32', 0.1);
vqdaq_check(bits == typecast(single(0.1), 'uint32'), 'FLOATtoUINT32 0.1');
back = vqDAQ('UINT32toFLOAT', bits);
vqdaq_check(back == double(single(0.1)) && back ~= 0.1, 'UINT32toFLOAT of 0.1''s bits');
vqdaq_check(vqDAQ('UINT32toFLOAT', uint32(3212836864)) == -1, 'UINT32toFLOAT of a uint32');

% ---- Module creation: every module is built in, so each gives a handle
names = {'sweep'; 'zoomFFT'; 'pllAdvisor'; 'pidAdvisor'; 'deviceSettings'; 'record'};
for i = 1:rows(names)
  try
    if strcmp(names{i}, 'record')
      h = vqDAQ('record', 1, 100);
    else
      h = vqDAQ(names{i}, 100);
    end
  catch err
    vqdaq_check(false, '%s: %s', names{i}, err.message);
  end
  vqdaq_check(isa(h, 'uint64') && isscalar(h), '%s handle', names{i});
  vqDAQ('clear', h);
end
vqdaq_check(vqDAQ('connected'), 'still connected');
disp('vqdaq_commands: all checks passed');
