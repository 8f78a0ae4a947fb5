% Classes and shapes of the result conversion for every node kind, through a
% test MEX file that converts node trees made in C++ (see KindsProbeMex.cpp).
t = vqDAQKindsProbe('tree');
p = t.poll;

function expect(value, cls, shape, what)
  vqdaq_check(isa(value, cls) && isequal(size(value), shape), '%s: %s %s, expected %s %s', what, class(value), ...
              mat2str(size(value)), cls, mat2str(shape));
end

expect(t.empty.demod, 'double', [0 0], 'node without chunks');
% A polled node shows its newest chunk only.
expect(p.double.timestamp, 'uint64', [1 3], 'double timestamps');
vqdaq_check(isequal(p.double.value, [3 4 5]), 'double values of the newest chunk');
expect(p.doublelegacy, 'double', [1 2], 'legacy doubles');
expect(p.doublelegacyempty, 'double', [0 0], 'empty legacy doubles');
expect(p.int.value, 'int64', [1 2], 'integers');
vqdaq_check(isequal(p.int.timestamp, uint64([10 11])), 'integer timestamps');
vqdaq_check(isequal(p.intlegacy, int64([7 -8])), 'legacy integers');
expect(p.intlegacyempty, 'int64', [0 0], 'empty legacy integers');
vqdaq_check(isa(p.uint, 'uint64') && p.uint == intmax('uint64'), 'largest uint64');
expect(p.uintempty, 'uint64', [0 0], 'empty uint64');
expect(p.bytes, 'cell', [1 2], 'byte arrays');
vqdaq_check(isequal(p.bytes{1}, uint8([97 98 0 99])), 'bytes kept with their zero byte');
expect(p.bytes{2}, 'uint8', [0 0], 'empty byte array');

% Demodulator samples: nine rows and the header structure.
d = p.demod;
vqdaq_check(isequal(fieldnames(d)', {'timestamp', 'x', 'y', 'frequency', 'phase', 'bits', 'trigger', 'auxin0', 'auxin1', 'time'}), ...
            'demodulator fields');
vqdaq_check(isequal(d.timestamp, uint64([2 3 4])) && isequal(d.x, [1 2 3]) && isequal(d.y, [-1 -2 -3]), 'demodulator values');
expect(d.bits, 'uint32', [1 3], 'bits');
vqdaq_check(isequal(fieldnames(d.time)', {'trigger', 'dataloss', 'blockloss', 'invalidtimestamp'}), 'header fields');
vqdaq_check(d.time.trigger == 77 && d.time.dataloss && ~d.time.blockloss && islogical(d.time.invalidtimestamp), 'header values');
e = p.demodempty;
expect(e.timestamp, 'uint64', [0 0], 'empty demodulator timestamp');
expect(e.bits, 'int32', [0 0], 'empty demodulator bits');
expect(e.trigger, 'int32', [0 0], 'empty demodulator trigger');
expect(e.auxin1, 'double', [0 0], 'empty demodulator auxin1');
vqdaq_check(isstruct(e.time), 'empty demodulator header');

vqdaq_check(isequal(p.auxin.ch1, [1.5 3.5]) && isa(p.auxin.timestamp, 'uint64') && isstruct(p.auxin.time), 'aux inputs');
expect(p.auxinempty.ch0, 'double', [1 0], 'empty aux input row');
vqdaq_check(isequal(p.dio.bits, uint32([5 6])) && isstruct(p.dio.time), 'digital I/O');

w = p.pwa;
expect(w, 'struct', [1 1], 'pulse-width waves');
vqdaq_check(numel(fieldnames(w)) == 14 && w.oscselect == 2 && isa(w.type, 'uint8'), 'pulse-width fields');
vqdaq_check(isequal(w.binphase, [0.1 0.2 0.3]) && isequal(w.countbin, uint32([3 6 9])), 'pulse-width bins');

% Scope waves: two channels of five samples stored as 0..9.
expect(p.scope0, 'struct', [1 2], 'scope waves');
vqdaq_check(numel(fieldnames(p.scope0)) == 20 && strcmp(fieldnames(p.scope0){1}, 'wave'), 'scope fields');
expect(p.scope0(1).wave, 'int16', [5 2], 'format 0');
vqdaq_check(isequal(p.scope0(1).wave, int16(reshape(0:9, 5, 2))), 'format 0 column after column');
expect(p.scope4.wave, 'int16', [2 5], 'format 4');
vqdaq_check(isequal(p.scope4.wave, int16(reshape(0:9, 2, 5))), 'format 4 column after column');
expect(p.scope1.wave, 'int32', [5 2], 'format 1 (32-bit)');
vqdaq_check(isequal(p.scope1.wave, int32(reshape(100000:100009, 5, 2))), 'format 1 values');
expect(p.scope5.wave, 'int32', [2 5], 'format 5 (32-bit)');
expect(p.scope0(1).channelscaling, 'single', [1 4], 'channel scaling');
vqdaq_check(p.scope0(1).channeloffset(2) == 2 && isa(p.scope0(1).channeloffset, 'double'), 'channel offset');
vqdaq_check(isequal(fieldnames(p.scopelegacy)', {'dt', 'scopechannel', 'triggerchannel', 'bwlimit', 'wave'}), 'legacy scope');
expect(p.scopelegacy.wave, 'int16', [1 10], 'legacy scope wave');
for format = [2 3 6 8]
  vqdaq_expect_error(@() vqDAQKindsProbe('scope', format), sprintf('Not supported scope sample format %d', format));
end

expect(p.treechange, 'struct', [1 2], 'tree changes');
vqdaq_check(strcmp(p.treechange(2).name, 'remove DEV2') && isa(p.treechange(2).action, 'uint32'), 'tree change');
vqdaq_check(strcmp(p.waveproperty.name, 'wave one') && p.waveproperty.color == 16711680, 'wave property');
r = p.reply;
vqdaq_check(r.command == 18 && isa(r.command, 'uint64') && r.resultcode == 2147483660 && isa(r.tag, 'uint32'), 'async reply');

% Clusters: the first cluster's names; a name it lacks is empty, later names are left out.
c = p.cluster;
expect(c, 'struct', [1 2], 'clusters');
vqdaq_check(isequal(sort(fieldnames(c)'), {'a', 'b', 'timestamp'}) && strcmp(fieldnames(c){1}, 'timestamp'), 'cluster fields');
vqdaq_check(isequal(c(1).a, [1 2]) && isequal(size(c(1).b), [1 0]) && isequal(c(2).b, 3), 'cluster values');
expect(c(2).a, 'double', [0 0], 'a name the cluster lacks');
expect(p.clusterempty, 'uint64', [0 0], 'empty cluster chunk');

% Module results: one cell entry per chunk.
expect(t.results.oneempty, 'cell', [0 0], 'one empty result chunk');
expect(t.results.one, 'cell', [1 1], 'one result chunk');
expect(t.results.three, 'cell', [1 3], 'three result chunks');
expect(t.results.three{2}.value, 'double', [1 0], 'an empty result chunk among others');

% Paths: numbers select structure elements; names sort byte-wise.
expect(t.arr, 'struct', [1 3], 'structure array');
vqdaq_check(t.arr(3).x == 30 && isempty(t.arr(2).x), 'structure array elements');
vqdaq_check(isequal(fieldnames(t.order)', {'Zeta', 'alpha'}), 'field order');

s = vqDAQKindsProbe('scalars');
vqdaq_check(isnan(s{1}) && isa(s{2}, 'uint64') && s{2} == intmax('uint64'), 'scalars');
vqdaq_check(s{3} == intmin('int64') && isa(s{4}, 'uint32') && s{4} == intmax('uint32'), 'scalars');
disp('vqdaq_kinds: all checks passed');
