% Short polls one after another while the device leaves out five samples
% now and then (the runner drops them while the file "dropping" exists):
% every gap is filled with NaN and told of, also one that falls between two
% polls.
home = getenv('VQ_TEST_HOME');
[sample, flag] = vqdaq_start_drops();
ts = {};
x = {};
flagged = false(1, 0);
lostIn = false(1, 0);
started = tic;
while toc(started) < 5
  r = vqDAQ('poll', 0.005, 100);
  if isstruct(r) && isfield(r, 'dev0')
    s = r.dev0.demods(1).sample;
    ts{end + 1} = s.timestamp;
    x{end + 1} = s.x;
    flagged(end + 1) = s.time.dataloss;
    lostIn(end + 1) = any(isnan(s.x));
  end
end
delete(flag);
vqDAQ('unsubscribe', sample);

t = [ts{:}];
steps = diff(double(t - t(1)));
period = median(steps);
vqdaq_check(period > 0 && all(steps == period), 'steps other than %d ticks: %s', period, ...
            mat2str(unique(steps(steps ~= period))));
lost = isnan([x{:}]);
runs = sum(diff([false lost]) == 1);
drops = numel(strsplit(strtrim(fileread(fullfile(home, 'drops'))), "\n"));
% The last drop may not have reached a poll yet, or not have been counted.
vqdaq_check(runs > 20 && abs(runs - drops) <= 1, '%d runs of placeholders for %d drops', runs, drops);
vqdaq_check(sum(lost) == 5 * runs, '%d placeholders in %d runs', sum(lost), runs);
vqdaq_check(isequal(flagged, lostIn), 'dataloss told in %d polls, placeholders in %d', sum(flagged), sum(lostIn));
