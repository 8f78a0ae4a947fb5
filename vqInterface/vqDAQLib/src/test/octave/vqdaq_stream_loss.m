function vqdaq_stream_loss(kind)
  % Lost samples of one stream kind ('demod', 'aux' or 'dio') of the
  % simulated lock-in, read back as a MATLAB user reads them, row by row:
  % the device drops records (the runner drops five at a time while the file
  % "dropping" exists), the data server is stalled (also right after the
  % stream was subscribed again), the demodulator is
  % switched off and on (also by another client), the rate changed (also by
  % another client), the stream unsubscribed and subscribed again, the
  % script polls late, the device is killed and started again, connected
  % while it streams, disconnected and connected again. Polls raise
  % on loss (flags 5): the counts the errors name must be the samples the
  % stamps show missing
  % (within each run of the device's clock: a device started again counts
  % from its start again), as must the NaN rows where the kind has them; a
  % paused or re-timed stream raises nothing. A command after 20 s without
  % a poll answers, and nothing of the backlog is lost. With
  % VQ_LONG_EVENTS=1 the stall is 20 s, the late poll 20 s and the device
  % away 60 s.
  vqdaq_connect(5);
  paths = struct('demod', '/dev0/demods/0/sample', 'aux', '/dev0/auxins/0/sample', 'dio', '/dev0/dios/0/input');
  path = paths.(kind);
  home = getenv('VQ_TEST_HOME');
  long = strcmp(getenv('VQ_LONG_EVENTS'), '1');
  rows = {'drop', 'stall', 'rate change', 'rate change by another client', 'subscribed again', 'no poll', ...
          'device away'};
  if strcmp(kind, 'demod')
    rows = [rows, {'off and on', 'off and on by another client', 'command after a pause', ...
                   'stall right after subscribed again', 'drop right after connected, subscribed again while off', ...
                   'disconnected and connected again, nothing polled meanwhile'}];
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
      case {'stall', 'stall right after subscribed again'}
        % At 100 kSa/s the stopped server's socket overflows.
        vqDAQ('syncSetDouble', '/dev0/demods/0/rate', 100e3);
        if strcmp(fault, 'stall')
          got = polls(path, kind, 0.5, []);
        else
          % Begun anew with nothing of the stream before still on its way
          % (paused by another client and read to its end): the stall soon
          % after is a loss all the same.
          polls(path, kind, 0.5, []);
          ask(home, 'switch', 0);
          polls(path, kind, 0.5, []);
          vqDAQ('unsubscribe', path);
          vqDAQ('subscribe', path);
          ask(home, 'switch', 1);
          got = polls(path, kind, 0.2, []);
          vqdaq_check(~isempty(got.stamps), '%s %s: the stream did not come again', kind, fault);
        end
        got = struct('stamps', {got.stamps(end)}, 'raised', 0, 'nan', 0, 'flagged', 0);
        pid = getenv('VQ_TEST_SERVER_PID');
        seconds = 3 + 17 * long;
        clock = vqDAQ('getDouble', '/dev0/clockbase');
        past = got.stamps{end}(end) + uint64((seconds + 1) * clock);
        system(sprintf('kill -STOP %s; (sleep %d; kill -CONT %s) &', pid, seconds, pid));
        % Polled until the stream has passed the stall by a second of the
        % device's clock: the data server works off what it kept meanwhile.
        started = tic;
        while max([got.stamps{:}]) < past
          got = polls(path, kind, 0.5, got);
          vqdaq_check(toc(started) < seconds + 60, '%s stall: the stream did not come past it', kind);
        end
      case 'drop right after connected, subscribed again while off'
        % Connecting the device it streams from ends nothing: begun anew
        % with nothing of before on its way, the pause is where the stream
        % began again, and a drop soon after it a loss.
        ask(home, 'switch', 0);
        got = polls(path, kind, 0.5, got);
        vqDAQ('unsubscribe', path);
        vqDAQ('subscribe', path);
        vqDAQ('connectDevice', 'dev0', '1GbE');
        ask(home, 'switch', 1);
        got = polls(path, kind, 0.2, got);
        got = drop_after_the_pause(home, path, kind, fault, got);
      case 'disconnected and connected again, nothing polled meanwhile'
        % Every stream of the device begins anew, one beside it too (a raise
        % for it fails the poll), what was on its way when the device went
        % first.
        beside = '/dev0/auxins/0/sample';
        vqDAQ('subscribe', beside);
        clock = vqDAQ('getDouble', '/dev0/clockbase');
        vqDAQ('disconnectDevice', 'dev0');
        vqDAQ('connectDevice', 'dev0', '1GbE');
        started = tic;
        while ~any(diff(double([got.stamps{:}])) > 0.05 * clock)
          got = polls(path, kind, 0.1, got);
          vqdaq_check(toc(started) < 10, '%s %s: the stream did not come again', kind, fault);
        end
        got = polls(path, kind, 0.1, got);
        % The drop is the device's, in both.
        vqDAQ('unsubscribe', beside);
        got = drop_after_the_pause(home, path, kind, fault, got);
      case 'no poll'
        % Longer than the data server's 5 s read wait.
        pause(6 + 14 * long);
        got = polls(path, kind, 1.0, got);
      case 'command after a pause'
        % The slow stream piles up in the socket's buffer meanwhile; the
        % command waits behind it and must answer all the same, and the
        % polls after it get the whole backlog.
        seconds = 20;
        clock = vqDAQ('getDouble', '/dev0/clockbase');
        past = got.stamps{end}(end) + uint64((seconds + 1) * clock);
        pause(seconds);
        rate = vqDAQ('getDouble', '/dev0/demods/0/rate');
        vqdaq_check(rate == 2000, 'the command after %d s without a poll answered %g', seconds, rate);
        started = tic;
        while max([got.stamps{:}]) < past
          got = polls(path, kind, 0.5, got);
          vqdaq_check(toc(started) < 60, 'the backlog of %d s without a poll did not come', seconds);
        end
      case 'device away'
        % The device's clock begins again when it does: polled until the
        % returned device has streamed a second.
        ask(home, 'device-away', 5 + 55 * long);
        started = tic;
        while true
          got = polls(path, kind, 0.5, got);
          t = [got.stamps{:}];
          back = find(t(2:end) < t(1:end - 1), 1);
          if ~isempty(back) && numel(t) - back >= 1000
            break;
          end
          vqdaq_check(toc(started) < 120, '%s device away: the stream did not come back', kind);
        end
      case 'rate change'
        vqDAQ('setDouble', '/dev0/demods/0/rate', 500);
        got = polls(path, kind, 0.8, got);
      case 'rate change by another client'
        ask(home, 'rate', 500);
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
      case 'off and on by another client'
        % The runner's own client of the data server switches it.
        ask(home, 'switch', 0);
        got = polls(path, kind, 0.6, got);
        ask(home, 'switch', 1);
        got = polls(path, kind, 0.8, got);
    end
    vqDAQ('unsubscribe', path);
    if any(strcmp(fault, {'rate change', 'rate change by another client', 'off and on', ...
                          'off and on by another client', 'subscribed again'}))
      vqdaq_check(got.raised == 0 && got.nan == 0 && got.flagged == 0, ...
                  '%s %s: %d raised, %d NaN rows, %d polls flagged', kind, fault, got.raised, got.nan, got.flagged);
      continue;
    end
    t = double([got.stamps{:}]);
    back = find(diff(t) < 0);
    vqdaq_check(numel(back) == strcmp(fault, 'device away'), '%s %s: %d runs of the clock', kind, fault, ...
                numel(back) + 1);
    % Each run of the clock on its own grid (a device started again has its
    % own rate).
    shown = 0;
    edges = [0, back, numel(t)];
    for k = 1:numel(edges) - 1
      steps = diff(t(edges(k) + 1:edges(k + 1)));
      period = median(steps);
      vqdaq_check(all(mod(steps, period) == 0), '%s %s: steps off the grid of %d ticks', kind, fault, period);
      shown = shown + sum(steps(steps > period) / period - 1);
    end
    if strcmp(fault, 'command after a pause')
      vqdaq_check(shown == 0 && got.raised == 0 && got.nan == 0 && got.flagged == 0, ...
                  '%s %s: %d missing, %d raised, %d NaN rows, %d polls flagged', kind, fault, shown, got.raised, ...
                  got.nan, got.flagged);
      printf('%s %s: the command answered, nothing lost\n', kind, fault);
      continue;
    end
    if any(strcmp(fault, {'no poll', 'device away'}))
      % Lost only where the machine lost it: told exactly, whatever it is.
      vqdaq_check(got.raised == shown && (got.flagged > 0) == (shown > 0), ...
                  '%s %s: %d raised, %d polls flagged, the stamps show %d missing', kind, fault, got.raised, ...
                  got.flagged, shown);
      if ~strcmp(kind, 'dio')
        vqdaq_check(got.nan == shown, '%s %s: %d NaN rows, the stamps show %d missing', kind, fault, got.nan, shown);
      end
      printf('%s %s: %d lost, %d raised, %d NaN rows\n', kind, fault, shown, got.raised, got.nan);
      continue;
    end
    vqdaq_check(shown >= 5, '%s %s: the stamps show only %d missing', kind, fault, shown);
    vqdaq_check(got.raised == shown, '%s %s: %d raised, the stamps show %d missing', kind, fault, got.raised, shown);
    if ~strcmp(kind, 'dio')
      vqdaq_check(got.nan == shown, '%s %s: %d NaN rows, the stamps show %d missing', kind, fault, got.nan, shown);
    end
    vqdaq_check(got.flagged > 0, '%s %s: no poll told of the loss', kind, fault);
    printf('%s %s: %d lost, all told\n', kind, fault, shown);
  end
end

function ask(home, what, value)
  % Asks the runner for an action (run_octave.py) and waits until it is done.
  done = fullfile(home, [what '-done']);
  if exist(done, 'file')
    delete(done);
  end
  % Written whole before the runner sees it.
  f = fopen(fullfile(home, [what '.new']), 'w');
  fprintf(f, '%g', value);
  fclose(f);
  rename(fullfile(home, [what '.new']), fullfile(home, what));
  for i = 1:2400
    if exist(done, 'file')
      return;
    end
    pause(0.05);
  end
  error('vqdaq:test', 'the runner did not do "%s" within 120 s', what);
end

function got = drop_after_the_pause(home, path, kind, fault, got)
  % The stream came again after a pause that told nothing; then the device
  % drops samples once (five, or ten if the runner was quicker than the
  % removal of its flag), which the polls after must tell.
  vqdaq_check(~isempty(got.stamps), '%s %s: the stream did not come again', kind, fault);
  vqdaq_check(got.raised == 0 && got.nan == 0 && got.flagged == 0, ...
              '%s %s: the pause told as a loss: %d raised, %d NaN rows, %d polls flagged', kind, fault, ...
              got.raised, got.nan, got.flagged);
  got.stamps = got.stamps(end);
  drops = fullfile(home, 'drops');
  before = 0;
  if exist(drops, 'file')
    before = numel(fileread(drops));
  end
  flag = fullfile(home, 'dropping');
  fclose(fopen(flag, 'w'));
  started = tic;
  while ~exist(drops, 'file') || numel(fileread(drops)) == before
    vqdaq_check(toc(started) < 10, 'the runner did not drop');
    pause(0.01);
  end
  delete(flag);
  got = polls(path, kind, 0.6, got);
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
