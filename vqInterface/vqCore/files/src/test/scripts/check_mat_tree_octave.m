% Loads a saved tree of every node kind in Octave and checks classes, sizes,
% field order and values. Exits non-zero on a mismatch.
args = argv();
m = load(args{1});
fails = {};
function r = same(value, cls, sz, expected)
  r = isa(value, cls) && isequal(size(value), sz) && isequal(value, expected);
end
function r = fields(s, names)
  r = isstruct(s) && isequal(fieldnames(s)', names);
end
if ~isequal(fieldnames(m)', {'dev1', 'dev2'}) fails{end+1} = 'variables'; end
d = m.dev1;
if ~fields(d, {'async', 'auxins', 'cluster', 'clusterempty', 'demods', 'dios', 'doubles', 'integers', 'nochunks', 'none', 'pwas', 'scopes', 'stats', 'strings', 'treechange', 'waveprops'}) fails{end+1} = 'dev1 fields'; end

% asynchronous replies: 1x2, the command zero-extended
a = d.async;
if ~(fields(a, {'timestamp', 'sampletimestamp', 'command', 'resultcode', 'tag'}) && isequal(size(a), [1 2])) fails{end+1} = 'async shape'; end
if ~(same(a(1).timestamp, 'uint64', [1 1], uint64(5)) && same(a(1).command, 'uint32', [1 1], uint32(65535)) && same(a(2).resultcode, 'uint32', [1 1], uint32(4294967295)) && same(a(2).sampletimestamp, 'uint64', [1 1], uint64(10))) fails{end+1} = 'async values'; end

% chunked auxiliary inputs: a 1x3 cell, the middle chunk empty
c = d.auxins.sample;
if ~(iscell(c) && isequal(size(c), [1 3])) fails{end+1} = 'auxins cell'; end
if ~(fields(c{1}, {'timestamp', 'ch0', 'ch1', 'time'}) && same(c{1}.ch1, 'double', [1 1], -0.5)) fails{end+1} = 'auxins chunk 1'; end
if ~(same(c{2}.timestamp, 'uint64', [1 0], uint64(zeros(1, 0))) && same(c{2}.ch0, 'double', [1 0], zeros(1, 0)) && isstruct(c{2}.time)) fails{end+1} = 'auxins empty chunk'; end
if ~(same(c{3}.timestamp, 'uint64', [1 2], uint64([3 4])) && same(c{3}.ch0, 'double', [1 2], [1 3])) fails{end+1} = 'auxins chunk 3'; end

% clusters: timestamp first, then the first cluster's names
k = d.cluster;
names = fieldnames(k)';
if ~(isequal(size(k), [1 2]) && strcmp(names{1}, 'timestamp') && isequal(sort(names(2:end)), {'a', 'b'})) fails{end+1} = 'cluster fields'; end
if ~(same(k(1).a, 'double', [1 2], [1 2]) && same(k(2).b, 'double', [1 3], [4 5 6]) && same(k(2).a, 'double', [1 0], zeros(1, 0)) && same(k(2).timestamp, 'uint64', [1 1], uint64(200))) fails{end+1} = 'cluster values'; end
if ~same(d.clusterempty, 'uint8', [0 0], uint8([])) fails{end+1} = 'clusterempty'; end

% demodulator samples: newest chunk only, no trigger field
s = d.demods(1).sample;
if ~(isequal(size(d.demods), [1 3]) && fields(s, {'timestamp', 'x', 'y', 'frequency', 'phase', 'bits', 'auxin0', 'auxin1', 'time'})) fails{end+1} = 'demods fields'; end
if ~(same(s.timestamp, 'uint64', [1 3], uint64([10 20 30])) && same(s.bits, 'uint32', [1 3], uint32([4294967295 0 1]))) fails{end+1} = 'demods timestamp/bits'; end
if ~(isa(s.x, 'double') && s.x(1) == 1.5 && isnan(s.x(2)) && s.x(3) == -2 && same(s.y, 'double', [1 3], [0 0 0]) && same(s.auxin1, 'double', [1 3], [2.5 2.5 2.5])) fails{end+1} = 'demods values'; end
if ~(fields(s.time, {'trigger', 'dataloss', 'blockloss', 'invalidtimestamp'}) && same(s.time.trigger, 'uint64', [1 1], uint64(77)) && islogical(s.time.dataloss) && s.time.dataloss && s.time.blockloss && ~s.time.invalidtimestamp) fails{end+1} = 'demods time'; end
if ~same(d.demods(2).sample, 'uint8', [0 0], uint8([])) fails{end+1} = 'demods filler'; end
e = d.demods(3).sample;
if ~(same(e.x, 'double', [1 0], zeros(1, 0)) && same(e.bits, 'uint32', [1 0], uint32(zeros(1, 0))) && e.time.trigger == 5) fails{end+1} = 'demods empty newest chunk'; end
if ~(iscell(d.dios.input) && isequal(size(d.dios.input), [0 0])) fails{end+1} = 'dios'; end

% values: the latest record for an empty newest chunk, zero doubles, signed integers
if ~(same(d.doubles.value.timestamp, 'uint64', [1 1], uint64(42)) && same(d.doubles.value.value, 'double', [1 1], 2.5)) fails{end+1} = 'doubles latest'; end
if ~same(d.doubles.zeros.value, 'double', [1 2], [0 0]) fails{end+1} = 'doubles zeros'; end
if ~same(d.integers.value.value, 'int64', [1 2], int64([-1 9223372036854775807])) fails{end+1} = 'integers'; end
if ~(same(d.nochunks, 'uint8', [0 0], uint8([])) && same(d.none, 'uint8', [0 0], uint8([]))) fails{end+1} = 'empty nodes'; end

% pulse-width waves
p = d.pwas.wave;
if ~(isequal(size(p), [1 2]) && fields(p, {'timestamp', 'samplecount', 'inputselect', 'oscelect', 'harmonic', 'frequency', 'type', 'mode', 'overflow', 'commensurable', 'binphase', 'x', 'y', 'countbin'})) fails{end+1} = 'pwa fields'; end
if ~(same(p(1).oscelect, 'uint32', [1 1], uint32(3)) && same(p(1).type, 'uint8', [1 1], uint8(1)) && same(p(1).countbin, 'uint32', [1 2], uint32([5 4294967295])) && same(p(1).binphase, 'double', [1 2], [0.1 0.2]) && same(p(1).samplecount, 'uint64', [1 1], uint64(60))) fails{end+1} = 'pwa values'; end
if ~(same(p(2).x, 'double', [1 0], zeros(1, 0)) && same(p(2).countbin, 'uint32', [1 0], uint32(zeros(1, 0)))) fails{end+1} = 'pwa without bins'; end

% scope waves
w = d.scopes(1).wave;
if ~(isequal(size(w), [1 4]) && fields(w, {'wave', 'timestamp', 'triggertimestamp', 'dt', 'channelenable', 'channelinput', 'triggerenable', 'triggerinput', 'channelbwlimit', 'channelmath', 'channelscaling', 'sequencenumber', 'segmentnumber', 'blocknumber', 'totalsamples', 'datatransfermode', 'blockmarker', 'flags', 'sampleFormat'})) fails{end+1} = 'scope fields'; end
if ~same(w(1).wave, 'int16', [3 2], int16([1 4; 2 5; 3 6])) fails{end+1} = 'scope column per channel'; end
if ~same(w(2).wave, 'int16', [2 3], int16([1 3 5; 2 4 6])) fails{end+1} = 'scope column per instant'; end
if ~same(w(3).wave, 'int32', [4 1], int32([-70000; 70000; 0; 0])) fails{end+1} = 'scope fewer samples'; end
if ~same(w(4).wave, 'int16', [2 1], int16([7; 8])) fails{end+1} = 'scope more samples'; end
if ~(same(w(1).channelenable, 'uint8', [1 4], uint8([1 1 0 0])) && same(w(1).channelscaling, 'single', [1 4], single([1 0.5 0.25 2])) && same(w(1).totalsamples, 'uint64', [1 1], intmax('uint64')) && same(w(1).blocknumber, 'uint32', [1 1], uint32(4294967295)) && same(w(2).sampleFormat, 'uint8', [1 1], uint8(4)) && same(w(1).dt, 'double', [1 1], 1e-6)) fails{end+1} = 'scope values'; end
l = d.scopes(2).wave;
if ~(fields(l, {'dt', 'scopechannel', 'triggerchannel', 'bwlimit', 'wave'}) && same(l.wave, 'int16', [1 3], int16([-1 2 -3])) && same(l.scopechannel, 'uint8', [1 1], uint8(2)) && same(l.bwlimit, 'uint8', [1 1], uint8(1))) fails{end+1} = 'legacy scope'; end
if ~(isstruct(d.scopes(3).wave) && isequal(size(d.scopes(3).wave), [1 0]) && numel(fieldnames(d.scopes(3).wave)) == 19) fails{end+1} = 'empty scope chunk'; end

% unsigned 64-bit values, strings as byte rows, tree changes, wave properties
if ~(same(d.stats.count, 'uint64', [1 1], intmax('uint64')) && same(d.stats.list, 'uint64', [1 3], uint64([1 2 3]))) fails{end+1} = 'uint64'; end
t = d.strings.text;
if ~(iscell(t) && isequal(size(t), [1 2]) && same(t{1}, 'uint8', [1 2], uint8([97 98])) && same(t{2}, 'uint8', [1 0], uint8(zeros(1, 0)))) fails{end+1} = 'strings'; end
tc = d.treechange;
if ~(isequal(size(tc), [1 2]) && fields(tc, {'action', 'name'}) && strcmp(tc(1).name, 'abc') && same(tc(2).action, 'uint32', [1 1], uint32(4294967295)) && ischar(tc(2).name) && isempty(tc(2).name)) fails{end+1} = 'treechange'; end
wp = d.waveprops;
if ~(fields(wp, {'timestamp', 'id', 'name', 'status', 'groupindex', 'color'}) && same(wp.id, 'uint64', [1 1], bitshift(uint64(1), 63)) && strcmp(wp.name, 'w1') && same(wp.color, 'uint32', [1 1], uint32(16711935))) fails{end+1} = 'waveprops'; end
if ~same(m.dev2.auxins.sample.ch0, 'double', [1 1], 0.125) fails{end+1} = 'dev2'; end
if ~isempty(fails)
  printf('%s\n', fails{:});
  exit(1);
end
printf('octave read every node kind\n');
