% A sync, a flush and an echo drop what was received before them, so the
% next poll starts the stream anew: no placeholder, no loss told, every
% sample at the frequency set before the command.
vqdaq_connect(5);
sample = '/dev0/demods/0/sample';
freq = '/dev0/oscs/0/freq';
vqDAQ('syncSetDouble', '/dev0/demods/0/rate', 1000);
vqDAQ('subscribe', sample);
vqDAQ('poll', 0.2, 100);
commands = {{'sync'}, {'flush'}, {'echoDevice', 'dev0'}};
wanted = [3700, 4100, 3900];
for i = 1:numel(commands)
  command = commands{i};
  % The stream's end stays with the poll before; samples come meanwhile.
  vqDAQ('poll', 0.1, 100);
  pause(0.3);
  vqDAQ('setDouble', freq, wanted(i));
  vqDAQ(command{:});
  held = vqDAQ('getDouble', freq);
  r = vqDAQ('poll', 0.3, 100);
  vqdaq_check(isstruct(r) && isfield(r, 'dev0'), '%s: the poll after it brought nothing', command{1});
  s = r.dev0.demods(1).sample;
  vqdaq_check(~any(isnan(s.x)), '%s: %d placeholders', command{1}, sum(isnan(s.x)));
  vqdaq_check(~s.time.dataloss, '%s: a loss told', command{1});
  vqdaq_check(numel(s.frequency) > 100 && all(abs(s.frequency - held) < 1e-3), ...
              '%s: samples at %s instead of %.6f', command{1}, mat2str(unique(s.frequency)), held);
end
vqDAQ('unsubscribe', sample);
