function vqdaq_exit(state)
  % Leaves Octave with the connection still open, in the given state: 'open'
  % (a connection alone), 'module' (a sweep running) or 'gone' (a running
  % sweep whose server has died). The exit hook must end it all quietly.
  vqdaq_connect(5);
  vqdaq_check(vqDAQ('getInt', '/dev0/demods/0/order') > 0, 'connected');
  if ~strcmp(state, 'open')
    h = vqDAQ('sweep', int64(100));
    vqDAQ('set', h, 'sweep/device', 'dev0');
    vqDAQ('set', h, 'sweep/samplecount', int64(500));
    vqDAQ('subscribe', h, '/dev0/demods/0/sample');
    vqDAQ('execute', h);
    pause(0.5);
    vqdaq_check(~vqDAQ('finished', h), 'the sweep runs');
  end
  if strcmp(state, 'gone')
    kill(str2double(getenv('VQ_TEST_SERVER_PID')), 9);
    pause(1);
  end
  % No clear vqDAQ: Octave's exit runs the hook.
end
