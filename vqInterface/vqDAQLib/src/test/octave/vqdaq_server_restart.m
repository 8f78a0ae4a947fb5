% The data server killed and started again under a script that gets and
% sets, as a day's soak meets it: the extension's own connection comes back
% by itself, with its subscription, 'connected' tells whether the server
% answers, and the error of a call the server cannot answer says what to do.
home = getenv('VQ_TEST_HOME');
vqdaq_connect(5);
freq = '/dev0/oscs/0/freq';
sample = '/dev0/demods/0/sample';
vqDAQ('setDouble', freq, 12345);
vqdaq_check(abs(vqDAQ('getDouble', freq) - 12345) < 1e-3, 'the first get');
vqDAQ('subscribe', sample);
r = vqDAQ('poll', 0.2, 100);
vqdaq_check(isfield(r, 'dev0'), 'the first poll brought no samples');
vqdaq_check(vqDAQ('connected'), 'not connected before the restart');
% A number node read as bytes is that call's mistake: the connection and
% the stream go on, no sample missing.
err = vqdaq_raised_error(@() vqDAQ('getByte', '/dev0/demods/0/rate'), 'getByte of a number node');
vqdaq_check(strcmp(err.identifier, 'vqAPI:error_32794'), 'getByte of a number node: %s %s', err.identifier, err.message);
r2 = vqDAQ('poll', 0.3, 100);
t = double([r.dev0.demods(1).sample.timestamp, r2.dev0.demods(1).sample.timestamp]);
period = median(diff(t));
vqdaq_check(all(diff(t) == period), 'the stream has a gap across the wrong type: %s periods', ...
            mat2str(unique(diff(t)) / period));
vqdaq_check(~any(isnan(r2.dev0.demods(1).sample.x)), 'NaN rows across the wrong type');
last = r2.dev0.demods(1).sample.timestamp(end);

function wait_for(file, what)
  for i = 1:600
    if exist(file, 'file')
      return;
    end
    pause(0.05);
  end
  error('vqdaq:test', '%s did not come within 30 s', what);
end

function wait_for_device()
  % The new server finds the device again a moment after it listens; the
  % calls in between fail as a device that is not there.
  for i = 1:300
    try
      vqDAQ('getDouble', '/dev0/oscs/0/freq');
      return;
    catch
      pause(0.1);
    end
  end
  error('vqdaq:test', 'dev0 did not come back within 30 s');
end

% Each round a road back: the extension's own (the next call), connect and
% subscribe again, and the extension cleared and connected anew, after a
% call met the dropped connection and before any did, the last one after a
% pause in the polls long enough at 10 kSa/s for the unread data to fill the
% connection, so that the killed server's close waits behind it.
for round = 1:5
  if round == 5
    vqDAQ('syncSetDouble', '/dev0/demods/0/rate', 1e4);
    slower = period;
    for i = 1:50
      r = vqDAQ('poll', 0.1, 100, 1);
      t = double(r.dev0.demods(1).sample.timestamp);
      period = median(diff(t));
      if period < slower / 5
        break;
      end
    end
    vqdaq_check(period < slower / 5, 'the rate of 10 kSa/s never came');
    last = t(end);
    pause(0.5);
  end
  restarted = fullfile(home, 'restarted');
  if exist(restarted, 'file')
    delete(restarted);
  end
  fclose(fopen(fullfile(home, 'restart'), 'w'));
  wait_for(restarted, 'the restart');
  % The old connection is gone: 'connected' says so until a call makes the new one.
  if round < 4
    vqdaq_check(~vqDAQ('connected'), 'connected after the server went away (round %d)', round);
  end
  if round >= 3
    % A program that begins again with the dropped connection: clear
    % vqDAQ, connect and subscribe. Its streams go on where they stood.
    clear vqDAQ;
    vqdaq_connect(5);
    vqDAQ('subscribe', sample);
  end
  wait_for_device();
  vqdaq_check(vqDAQ('connected'), 'not connected once the server answers again (round %d)', round);
  if round == 2
    % The road a program written for a connection that does not come back
    % takes: connect and subscribe again. The stream goes on all the same.
    vqdaq_connect(5);
    vqDAQ('subscribe', sample);
  end
  wanted = 20000 + round;
  vqDAQ('setDouble', freq, wanted);
  vqdaq_check(abs(vqDAQ('getDouble', freq) - wanted) < 1e-3, 'the get after restart %d', round);
  % The subscription came back with the connection, and the samples the
  % restart lost are NaN rows where they were lost, on the device's clock.
  got = false;
  for i = 1:50
    r = vqDAQ('poll', 0.1, 100, 1);
    if isstruct(r) && isfield(r, 'dev0')
      got = true;
      break;
    end
  end
  vqdaq_check(got, 'no samples after restart %d', round);
  s = r.dev0.demods(1).sample;
  steps = diff(double([last, s.timestamp]));
  vqdaq_check(all(steps == period), 'restart %d: steps of %s periods', round, mat2str(unique(steps) / period));
  vqdaq_check(sum(isnan(s.x)) > 100 && s.time.dataloss, 'restart %d: %d NaN rows, dataloss %d', round, ...
              sum(isnan(s.x)), s.time.dataloss);
  last = s.timestamp(end);
end

% A server that does not come back: the error says what to do, and the
% extension keeps trying at every call.
vqDAQ('unsubscribe', sample);
fclose(fopen(fullfile(home, 'kill'), 'w'));
wait_for(fullfile(home, 'killed'), 'the kill');
vqdaq_check(~vqDAQ('connected'), 'connected after the server was killed');
for i = 1:2
  err = vqdaq_raised_error(@() vqDAQ('getDouble', freq), 'a get from a killed server');
  vqdaq_check(strcmp(err.identifier, 'vqAPI:error_32780'), 'identifier %s', err.identifier);
  vqdaq_check(~isempty(strfind(err.message, 'does not answer; the next call connects again')), ...
              'the error does not say what to do: %s', err.message);
end
disp('vqdaq_server_restart: all checks passed');
