% The module commands, with the framework's test module standing in for the
% sweeper (a test build of the extension), against the real server.
vqdaq_connect(5);
home = getenv('VQ_TEST_HOME');
sample = '/dev0/demods/0/sample';

h = vqDAQ('sweep', 100);
vqdaq_check(isa(h, 'uint64') && isscalar(h), 'sweep handle');
params = vqDAQ('listNodes', h, 'sweep/*');
vqdaq_check(any(strcmp(params, 'sweep/rate')) && any(strcmp(params, 'sweep/count')), 'module listNodes');

vqDAQ('set', h, 'sweep/rate', 2.5);
vqDAQ('set', h, 'sweep/count', int64(7));
vqDAQ('set', h, 'sweep/save/directory', home);
p = vqDAQ('get', h, 'sweep/*');
% Values with timestamps; a text comes as a cell of its bytes.
vqdaq_check(p.rate.value == 2.5 && isa(p.count.value, 'int64') && p.count.value == 7, 'module get');
vqdaq_check(iscell(p.save.directory) && strcmp(char(p.save.directory{1}), home), 'module get of a text');

vqDAQ('subscribe', h, sample);
vqDAQ('execute', h);
vqDAQ('trigger', h);
progress = vqDAQ('progress', h);
vqdaq_check(isa(progress, 'double') && isscalar(progress), 'progress');
vqdaq_check(islogical(vqDAQ('finished', h)), 'finished');
pause(0.5);
r = vqDAQ('read', h);
s = r.dev0.demods(1).sample;
if iscell(s)
  s = s{end};
end
vqdaq_check(columns(s.timestamp) > 10 && all(diff(double(s.timestamp)) > 0), 'module read');

% A read hands the results over: let new ones come in before the save.
pause(0.5);
vqDAQ('save', h, 'octavesave');
[status, files] = system(sprintf('find "%s" -name "*.mat"', home));
files = strsplit(strtrim(files), "\n");
vqdaq_check(status == 0 && ~isempty(files{1}), 'no MAT file saved below %s', home);
saved = load(files{1});
vqdaq_check(isfield(saved, 'dev0'), 'the saved file holds no dev0');

vqDAQ('finish', h);
for i = 1:50
  if vqDAQ('finished', h) break; end
  pause(0.1);
end
vqdaq_check(vqDAQ('finished', h) && vqDAQ('progress', h) == 1, 'finish');
vqDAQ('unsubscribe', h, sample);

% A module thread's failure surfaces at the next module command.
vqDAQ('set', h, 'sweep/throw', int64(1));
failed = false;
for i = 1:50
  try
    vqDAQ('progress', h);
  catch err
    failed = true;
    break;
  end
  pause(0.1);
end
vqdaq_check(failed && ~isempty(strfind(err.message, 'The test module failed on request.')), 'module failure not reported');

vqDAQ('clear', h);
vqdaq_expect_error(@() vqDAQ('execute', h), 'Illegal handle.');

% Clearing the extension stops running modules and disconnects.
h2 = vqDAQ('sweep', 100);
vqDAQ('subscribe', h2, sample);
vqDAQ('execute', h2);
out = evalc('clear vqDAQ');
vqdaq_check(isempty(strfind(out, 'AtExit')), 'clear printed: %s', out);
vqdaq_check(~vqDAQ('connected'), 'connected after clear');
disp('vqdaq_modules: all checks passed');
