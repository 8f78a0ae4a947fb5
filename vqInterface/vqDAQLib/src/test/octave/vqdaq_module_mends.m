% The shipped modules as a user drives them, against the real server and the
% simulated device: failures reach every module's own handle, parameters set
% just before a request count for it, bad arguments are refused up front.
1;  % a script file: the helpers below are defined before use

function value = vqdaq_param(h, path)
  % One numeric module parameter's latest value.
  tree = vqDAQ('get', h, path);
  parts = strsplit(path, '/');
  node = tree;
  for k = 2:numel(parts)
    node = node.(parts{k});
  end
  value = double(node.value(end));
end

function vqdaq_wait(condition, message)
  % Waits until condition() holds; bounded (120 s) only as a guard against a
  % hang: a sanitized build on a loaded machine calculates slowly.
  for i = 1:2400
    if condition()
      return;
    end
    pause(0.05);
  end
  error('vqdaq:test', message);
end

function message = vqdaq_failure(request, h)
  % The message of the first error a module's request (finished, progress)
  % raises, polled every 50 ms; empty if none came within 60 s.
  message = '';
  for i = 1:1200
    try
      vqDAQ(request, h);
    catch err
      message = err.message;
      return;
    end
    pause(0.05);
  end
end

vqdaq_connect(5);
sample = '/dev0/demods/0/sample';

% ---- Creation refuses a negative poll time-out.
vqdaq_expect_error(@() vqDAQ('sweep', int64(-1)), 'The poll time-out of the sweeper module must not be negative.');
vqdaq_expect_error(@() vqDAQ('zoomFFT', int64(-1)), 'The poll time-out of the zoom FFT module must not be negative.');

% ---- Two zoom FFTs whose threads fail: each reports its failure once, by its
% own handle, and then counts as finished; executed again, it runs again.
handles = {};
for k = 1:2
  h = vqDAQ('zoomFFT', int64(100));
  vqDAQ('set', h, 'zoomFFT/device', 'dev0');
  vqDAQ('set', h, 'zoomFFT/bit', int64(6));
  vqDAQ('set', h, 'zoomFFT/window', int64(7));
  vqDAQ('subscribe', h, sample);
  vqDAQ('execute', h);
  handles{end + 1} = h;
end
for k = 1:2
  h = handles{k};
  message = '';
  for i = 1:1200
    try
      done = vqDAQ('finished', h);
    catch err
      message = err.message;
      break;
    end
    vqdaq_check(~done, 'zoom FFT %d finished without reporting its failure', k);
    pause(0.05);
  end
  vqdaq_check(~isempty(message), 'zoom FFT %d never reported its failure', k);
  vqdaq_check(vqDAQ('finished', h), 'zoom FFT %d not finished after its failure', k);
  % A failed module runs again when asked: the same fault is reported once
  % more, by its own handle.
  vqDAQ('execute', h);
  again = vqdaq_failure('finished', h);
  vqdaq_check(strcmp(again, message), 'zoom FFT %d run again reported: %s (first: %s)', k, again, message);
  vqDAQ('clear', h);
end

% ---- Recorder: the device set (here cleared) before execute counts. It
% first records from dev0, so that its loop has taken dev0 over.
r = vqDAQ('record', 1.0, int64(100));
vqDAQ('set', r, 'trigger/device', 'dev0');
vqDAQ('set', r, 'trigger/0/path', 'demods/0/sample');
vqDAQ('set', r, 'trigger/0/type', int64(0));
vqDAQ('subscribe', r, sample);
vqDAQ('execute', r);
vqdaq_wait(@() isfield(vqDAQ('read', r), 'dev0'), 'the recorder recorded nothing from dev0');
vqDAQ('set', r, 'trigger/device', '');
vqdaq_expect_error(@() vqDAQ('execute', r), ['Device has not been set. The parameter ''trigger/device'' must be ' ...
                                              'set to a device ID in order for the recorder module to work.']);
vqDAQ('clear', r);

% ---- PLL advisor: a rate that is no number becomes the base rate.
pll = vqDAQ('pllAdvisor', int64(100));
vqDAQ('execute', pll);
vqDAQ('set', pll, 'pllAdvisor/rate', 1000000);
vqdaq_wait(@() vqdaq_param(pll, 'pllAdvisor/rate') == 878906.25, 'PLL rate 1e6 not taken');
vqDAQ('set', pll, 'pllAdvisor/rate', NaN);
vqdaq_wait(@() vqdaq_param(pll, 'pllAdvisor/rate') == 14062500, 'PLL rate NaN did not become 14062500');
vqDAQ('clear', pll);

% ---- PID advisor: a target set just before calculate counts for the advice,
% and a calculation that fails reaches the caller.
vqDAQ('setInt', '/dev0/pids/0/input', int64(0));
vqDAQ('setInt', '/dev0/pids/0/inputchannel', int64(1));
vqDAQ('setInt', '/dev0/pids/0/output', int64(0));
vqDAQ('setInt', '/dev0/demods/1/order', int64(2));
vqDAQ('setDouble', '/dev0/demods/1/timeconstant', 1e-3);
vqDAQ('sync');
pid = vqDAQ('pidAdvisor', int64(100));
vqDAQ('set', pid, 'pidAdvisor/device', 'dev0');
vqDAQ('execute', pid);
vqDAQ('set', pid, 'pidAdvisor/pid/targetbw', 5000);
vqDAQ('set', pid, 'pidAdvisor/calculate', int64(1));
vqdaq_wait(@() vqdaq_param(pid, 'pidAdvisor/calculate') == 0, 'PID calculate did not end');
% With the automatic bandwidth the demodulator gets 5 x the target: the
% time constant of an order-2 filter with a 25 kHz bandwidth.
tc = vqDAQ('getDouble', '/dev0/demods/1/timeconstant');
expected = 0.643594252905583 / (2 * pi * 25000);
vqdaq_check(abs(tc - expected) < 1e-6 * expected, 'PID advice for the old target: time constant %g, not %g', tc, expected);
vqdaq_check(vqdaq_param(pid, 'pidAdvisor/bw') > 0, 'PID advice gave no bandwidth');

vqDAQ('set', pid, 'pidAdvisor/pid/mode', int64(0));
vqDAQ('set', pid, 'pidAdvisor/tune', int64(1));
message = vqdaq_failure('progress', pid);
vqdaq_check(~isempty(strfind(message, 'No controller term is selected in pid/mode.')), ...
            'failed tuning not reported: "%s"', message);
vqdaq_check(~vqDAQ('finished', pid), 'a failed calculation ended the PID advisor');
vqDAQ('clear', pid);
disp('vqdaq_module_mends: all checks passed');
