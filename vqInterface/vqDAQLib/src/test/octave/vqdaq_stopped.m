% While the data server is stopped (it holds its port, but answers nothing):
% "connected" says false within its bound, and a call that waited for the
% server says what to do; once it goes on, both answer again.
vqdaq_connect(5);
tc = '/dev0/demods/0/timeconstant';
pid = str2double(getenv('VQ_TEST_SERVER_PID'));
vqdaq_check(vqDAQ('connected'), 'not connected while the server answers');
kill(pid, 19);  % SIGSTOP
unwind_protect
  started = tic;
  up = vqDAQ('connected');
  took = toc(started);
  vqdaq_check(~up, 'connected said true while the server was stopped');
  vqdaq_check(took < 4, 'connected took %.1f s while the server was stopped', took);
  err = vqdaq_raised_error(@() vqDAQ('syncSetDouble', tc, 0.01), 'a set while the server was stopped');
  vqdaq_check(strcmp(err.identifier, 'vqAPI:error_32781'), 'identifier %s (%s)', err.identifier, err.message);
  vqdaq_check(~isempty(strfind(err.message, 'does not answer; vqDAQ(''connected'') tells when it answers.')), ...
              'the time-out says nothing of what to do: %s', err.message);
unwind_protect_cleanup
  kill(pid, 18);  % SIGCONT
end_unwind_protect
answered = false;
for i = 1:100
  if vqDAQ('connected')
    answered = true;
    break;
  end
  pause(0.1);
end
vqdaq_check(answered, 'connected stayed false after the server went on');
vqDAQ('syncSetDouble', tc, 0.02);
vqdaq_check(abs(vqDAQ('getDouble', tc) - 0.02) < 1e-6, 'the set after the stop did not take');
disp('vqdaq_stopped: all checks passed');
