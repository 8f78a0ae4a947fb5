function vqdaq_poll_stall(flags, stalls)
  % The data server stopped for 3 s, `stalls` times, while 0.1 s polls run
  % one after another at 100 kSa/s, so the device's stream overflows: every
  % lost sample comes back as a NaN row where it was lost, whichever poll
  % and event the gap falls between (a stall's gap falls between two events
  % in about 4 runs of 10), and with flag 4 the raises count exactly those
  % rows.
  vqdaq_connect(5);
  sample = '/dev0/demods/0/sample';
  vqDAQ('syncSetDouble', '/dev0/demods/0/rate', 100e3);
  vqDAQ('subscribe', sample);
  vqDAQ('poll', 0.3, 100, flags);
  pid = getenv('VQ_TEST_SERVER_PID');
  ts = {};
  x = {};
  raised = 0;
  started = tic;
  for k = 1:stalls
    resumed = fullfile(getenv('VQ_TEST_HOME'), sprintf('resumed%d', k));
    system(sprintf('(sleep 0.5; kill -STOP %s; sleep 3; kill -CONT %s; touch %s) &', pid, pid, resumed));
    % Until 2 s after the server went on, bounded.
    going = [];
    while isempty(going) || toc(going) < 2
      vqdaq_check(toc(started) < 40 * k, 'the server was not stopped and resumed in time');
      if isempty(going) && exist(resumed, 'file')
        going = tic;
      end
      [s, lost] = vqdaq_sample_poll(0.1, 5000, flags);
      raised = raised + lost;
      if ~isempty(s)
        ts{end + 1} = s.timestamp;
        x{end + 1} = s.x;
      end
    end
  end
  vqDAQ('unsubscribe', sample);

  t = [ts{:}];
  steps = diff(double(t - t(1)));
  period = median(steps);
  lost = sum(isnan([x{:}]));
  printf('%d samples, %d NaN rows, %d raised\n', numel(t), lost, raised);
  vqdaq_check(lost > 1000 * stalls, 'the stalls lost only %d samples', lost);
  vqdaq_check(period > 0 && all(steps == period), ...
              'steps other than %d ticks (in periods): %s; %d NaN rows', period, ...
              mat2str(unique(steps(steps ~= period)) / period), lost);
  if bitand(flags, 4)
    vqdaq_check(raised == lost, '%d NaN rows for %d samples the raises counted', lost, raised);
  end
end
