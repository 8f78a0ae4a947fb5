function vqdaq_poll_stall(flags, stalls, rate)
  % The data server stopped for 3 s, `stalls` times, while 0.1 s polls run
  % one after another at `rate` (100 kSa/s unless given), so the device's
  % stream overflows: every lost sample comes back as a NaN row where it was
  % lost, whichever poll and event the gap falls between (a stall's gap
  % falls between two events in about 4 runs of 10), and with flag 4 the
  % raises count exactly those rows. Each stall is waited out by the
  % device's clock: polls go on until they bring samples stamped a second
  % after it ended. Every poll's stamps are checked as they come.
  if nargin < 3
    rate = 100e3;
  end
  vqdaq_connect(5);
  sample = '/dev0/demods/0/sample';
  vqDAQ('syncSetDouble', '/dev0/demods/0/rate', rate);
  clock = vqDAQ('getDouble', '/dev0/clockbase');
  vqDAQ('subscribe', sample);
  s = [];
  for i = 1:50
    s = vqdaq_sample_poll(0.3, 100, flags);
    if ~isempty(s)
      break;
    end
  end
  vqdaq_check(~isempty(s), 'no samples before the stalls');
  period = median(diff(double(s.timestamp)));
  newest = s.timestamp(end);
  pid = getenv('VQ_TEST_SERVER_PID');
  raised = 0;
  lost = 0;
  offgrid = [];
  started = tic;
  for k = 1:stalls
    system(sprintf('kill -STOP %s; (sleep 3; kill -CONT %s) &', pid, pid));
    stoppedAt = newest;
    while newest < stoppedAt + uint64(4.5 * clock)
      vqdaq_check(toc(started) < 60 * k, 'the stream did not come back after stall %d', k);
      [s, count] = vqdaq_sample_poll(0.1, 1000, flags);
      raised = raised + count;
      if ~isempty(s)
        steps = diff(double([newest, s.timestamp]));
        offgrid = [offgrid, unique(steps(steps ~= period)) / period];
        lost = lost + sum(isnan(s.x));
        newest = s.timestamp(end);
      end
    end
  end
  vqDAQ('unsubscribe', sample);
  printf('%d NaN rows, %d raised\n', lost, raised);
  vqdaq_check(lost > 1000 * stalls, 'the stalls lost only %d samples', lost);
  vqdaq_check(isempty(offgrid), 'steps other than %d ticks (in periods): %s; %d NaN rows', period, ...
              mat2str(unique(offgrid)), lost);
  if bitand(flags, 4)
    vqdaq_check(raised == lost, '%d NaN rows for %d samples the raises counted', lost, raised);
  end
end
