function vqdaq_stream_loss(kind)
  % Lost samples of one stream kind ('demod', 'aux' or 'dio') of the
  % simulated lock-in, read back as a MATLAB user reads them, row by row:
  % the device drops records (the runner drops five at a time while the file
  % "dropping" exists), the data server is stalled, the demodulator is
  % switched off and on, the rate changed, the stream unsubscribed and
  % subscribed again. Polls raise on loss (flags 5):
  % the counts the errors name must be the samples the stamps show missing,
  % as must the NaN rows where the kind has them; a paused or re-timed
  % stream raises nothing.
  vqdaq_connect(5);
  paths = struct('demod', '/dev0/demods/0/sample', 'aux', '/dev0/auxins/0/sample', 'dio', '/dev0/dios/0/input');
  path = paths.(kind);
  home = getenv('VQ_TEST_HOME');
  rows = {'drop', 'stall', 'rate change', 'subscribed again'};
  if strcmp(kind, 'demod')
    rows{end + 1} = 'off and on';
  end
  for row = rows
    fault = row{1};
    vqDAQ('syncSetDouble', '/dev0/demods/0/rate', 2000);
    vqDAQ('syncSetInt', '/dev0/demods/0/enable', 1);
    vqDAQ('subscribe', path);
    got = polls(path, kind, 0.5, []);
    vqdaq_check(~isempty(got.stamps), '%s: the stream did not come', fault);
    got = struct('stamps', {got.stamps(end)}, 'raised', 0, 'nan', 0, 'flagged', 0);
    switch fault
      case 'drop'
        % Short polls: some drops fall between two of them.
        flag = fullfile(home, 'dropping');
        fclose(fopen(flag, 'w'));
        got = polls(path, kind, 2.0, got, 0.005);
        delete(flag);
        got = polls(path, kind, 0.5, got);
      case 'stall'
        % At 100 kSa/s the stopped server's socket overflows.
        vqDAQ('syncSetDouble', '/dev0/demods/0/rate', 100e3);
        got = polls(path, kind, 0.5, []);
        got = struct('stamps', {got.stamps(end)}, 'raised', 0, 'nan', 0, 'flagged', 0);
        pid = getenv('VQ_TEST_SERVER_PID');
        system(sprintf('kill -STOP %s; (sleep 3; kill -CONT %s) &', pid, pid));
        got = polls(path, kind, 5.0, got);
      case 'rate change'
        vqDAQ('setDouble', '/dev0/demods/0/rate', 500);
        got = polls(path, kind, 0.8, got);
      case 'subscribed again'
        % Unsubscribe starts anew: what was still on its way and the stream
        % subscribed again are one stream with a pause, not a loss.
        vqDAQ('unsubscribe', path);
        got = polls(path, kind, 0.3, got);
        vqDAQ('subscribe', path);
        got = polls(path, kind, 0.8, got);
      case 'off and on'
        vqDAQ('setInt', '/dev0/demods/0/enable', 0);
        got = polls(path, kind, 0.6, got);
        vqDAQ('setInt', '/dev0/demods/0/enable', 1);
        got = polls(path, kind, 0.8, got);
    end
    vqDAQ('unsubscribe', path);
    if any(strcmp(fault, {'rate change', 'off and on', 'subscribed again'}))
      vqdaq_check(got.raised == 0 && got.nan == 0 && got.flagged == 0, ...
                  '%s %s: %d raised, %d NaN rows, %d polls flagged', kind, fault, got.raised, got.nan, got.flagged);
      continue;
    end
    t = double([got.stamps{:}]);
    steps = diff(t);
    period = median(diff(double(got.stamps{end})));
    vqdaq_check(all(mod(steps, period) == 0), '%s %s: steps off the grid of %d ticks', kind, fault, period);
    shown = sum(steps(steps > period) / period - 1);
    vqdaq_check(shown >= 5, '%s %s: the stamps show only %d missing', kind, fault, shown);
    vqdaq_check(got.raised == shown, '%s %s: %d raised, the stamps show %d missing', kind, fault, got.raised, shown);
    if ~strcmp(kind, 'dio')
      vqdaq_check(got.nan == shown, '%s %s: %d NaN rows, the stamps show %d missing', kind, fault, got.nan, shown);
    end
    vqdaq_check(got.flagged > 0, '%s %s: no poll told of the loss', kind, fault);
    printf('%s %s: %d lost, all told\n', kind, fault, shown);
  end
end

function got = polls(path, kind, seconds, got, each)
  % Polls of `each` s (0.1 unless given) for `seconds`, adding what they
  % told to `got`.
  if nargin < 5
    each = 0.1;
  end
  if isempty(got)
    got = struct('stamps', {{}}, 'raised', 0, 'nan', 0, 'flagged', 0);
  end
  started = tic;
  while toc(started) < seconds
    try
      r = vqDAQ('poll', each, 200, 5);
    catch err
      count = regexp(err.message, ['(\d+) samples? of ' path ' lost; the next poll returns'], 'tokens', 'once');
      vqdaq_check(~isempty(count), 'the raise says "%s"', err.message);
      got.raised = got.raised + str2double(count{1});
      continue;
    end
    if ~isstruct(r) || ~isfield(r, 'dev0')
      continue;
    end
    switch kind
      case 'demod'
        s = r.dev0.demods(1).sample;
        values = s.x;
      case 'aux'
        s = r.dev0.auxins(1).sample;
        values = s.ch0;
      otherwise
        s = r.dev0.dios(1).input;
        values = zeros(size(s.timestamp));
    end
    real = ~isnan(values);
    got.nan = got.nan + sum(~real);
    got.stamps{end + 1} = s.timestamp(real);
    got.flagged = got.flagged + s.time.dataloss;
  end
end
