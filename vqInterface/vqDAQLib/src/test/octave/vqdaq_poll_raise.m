% Polls that raise for lost samples (flags 1 + 4) while the device leaves out
% five samples now and then: each raise names the stream and the count, and
% what the raising poll received comes with the next poll, so the polls
% together hold every sample on the grid, the lost ones as NaN.
[sample, flag] = vqdaq_start_drops();
ts = {};
x = {};
raises = 0;
started = tic;
while toc(started) < 5 || raises == 0
  vqdaq_check(toc(started) < 60, 'no poll raised for the dropped samples');
  [s, lost] = vqdaq_sample_poll(0.005, 100, 5);
  raises = raises + (lost > 0);
  if ~isempty(s)
    ts{end + 1} = s.timestamp;
    x{end + 1} = s.x;
  end
end
delete(flag);
% The last raise's samples come with the poll after it; a drop made just
% before the file went may still raise once.
for k = 1:3
  try
    r = vqDAQ('poll', 0.2, 100, 5);
  catch err
    raises = raises + 1;
    continue;
  end
  s = r.dev0.demods(1).sample;
  ts{end + 1} = s.timestamp;
  x{end + 1} = s.x;
  break;
end
vqDAQ('unsubscribe', sample);

t = [ts{:}];
steps = diff(double(t - t(1)));
period = median(steps);
vqdaq_check(period > 0 && all(steps == period), 'steps other than %d ticks: %s', period, ...
            mat2str(unique(steps(steps ~= period))));
lost = isnan([x{:}]);
runs = sum(diff([false lost]) == 1);
vqdaq_check(runs == raises, '%d runs of placeholders for %d raises', runs, raises);
vqdaq_check(sum(lost) == 5 * runs, '%d placeholders in %d runs', sum(lost), runs);
