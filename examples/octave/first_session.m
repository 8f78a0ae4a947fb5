% A first session with the MATLAB extension in GNU Octave, against the data
% server and the simulated lock-in that tools/run starts.
% Where tools/run builds vqDAQ.mex, found from this file: any working folder does.
addpath(fullfile(fileparts(mfilename('fullpath')), '..', '..', 'build', 'release', 'vqInterface', 'vqDAQLib'));
port = 8004;                                        % VQ_PORT of tools/run
if ~isempty(getenv('VQ_PORT')) port = str2double(getenv('VQ_PORT')); end

% Connect: int64(5) asks for API level 5, the session protocol of this
% data server (level 1 is the older server's).
vqDAQ('connect', '127.0.0.1', port, int64(5));
for i = 1:100                                       % the device needs a moment
  if any(strcmpi(vqDAQ('listNodes', '/', 0), 'dev0')) break; end
  pause(0.1);
end

% List the first demodulator's settings.
disp(vqDAQ('listNodes', '/dev0/demods/0', 0));

% Get and set with read-back: a synchronous set returns once the device took it.
tc = '/dev0/demods/0/timeconstant';
fprintf('time constant %g s\n', vqDAQ('getDouble', tc));
vqDAQ('syncSetDouble', tc, 0.01);
fprintf('set to 0.01 s, read back %g s\n', vqDAQ('getDouble', tc));
% Oscillator 0 on the resonance (a sweep leaves it at its last point);
% the filter settles within ten time constants.
vqDAQ('syncSetDouble', '/dev0/oscs/0/freq', 100e3);
fprintf('oscillator 0 at %g Hz\n', vqDAQ('getDouble', '/dev0/oscs/0/freq'));
pause(0.1);

% Subscribe and poll one second of samples.
vqDAQ('subscribe', '/dev0/demods/0/sample');
data = vqDAQ('poll', 1, 100);
vqDAQ('unsubscribe', '/dev0/demods/0/sample');
s = data.dev0.demods(1).sample;
fprintf('%d samples, mean amplitude %.3g V\n', numel(s.x), mean(abs(s.x + 1i * s.y)));

% Sweep oscillator 0 over the resonance. listNodes(h, 'sweep', 3) lists
% every parameter of the sweeper.
h = vqDAQ('sweep', 100);
vqDAQ('set', h, 'sweep/device', 'dev0');
vqDAQ('set', h, 'sweep/start', 90e3);
vqDAQ('set', h, 'sweep/stop', 110e3);
vqDAQ('set', h, 'sweep/samplecount', int64(21));
vqDAQ('subscribe', h, '/dev0/demods/0/sample');
vqDAQ('execute', h);
while ~vqDAQ('finished', h)
  pause(0.5);
  fprintf('progress %.0f %%\n', 100 * vqDAQ('progress', h));
end
% read hands the results over once (a second read returns only newer ones):
% keep them. One structure per sweep: grid (the frequencies), the mean of
% each sample field (r, phase, x, y, frequency, auxin0, ...), its standard
% deviation (rstddev, ...) and power (rpwr, ...), and the filter used at
% each point (tc, bandwidth, settling).
result = vqDAQ('read', h);
sweep = result.dev0.demods(1).sample{1};
names = sort(fieldnames(sweep));
fprintf('%s ', names{:}); fprintf('\n');
[peak, at] = max(sweep.r);
fprintf('peak %.3g V at %.0f Hz\n', peak, sweep.grid(at));

% Save to a MAT file and load it back.
file = fullfile(tempdir, 'first_session.mat');
save(file, 'sweep', '-v7');
loaded = load(file);
fprintf('%s holds %d points\n', file, numel(loaded.sweep.grid));
vqDAQ('clear', h);
