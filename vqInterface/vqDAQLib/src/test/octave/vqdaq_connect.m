function vqdaq_connect(level)
  % Connects to the test's server and waits (bounded) until dev0 is listed.
  port = str2double(getenv('VQ_TEST_PORT'));
  vqDAQ('connect', '127.0.0.1', port, int64(level));
  for i = 1:200
    if any(strcmpi(vqDAQ('listNodes', '/', 0), 'dev0'))
      return;
    end
    pause(0.1);
  end
  error('vqdaq:test', 'the device dev0 did not appear within 20 s');
end
