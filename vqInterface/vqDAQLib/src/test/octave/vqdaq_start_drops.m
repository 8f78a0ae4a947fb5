function [sample, flag] = vqdaq_start_drops()
  % Subscribes demodulator 0's samples at 1 kSa/s and asks the runner's
  % device to leave out five samples now and then (while the file "dropping"
  % exists); returns the stream's path and that file's.
  vqdaq_connect(5);
  sample = '/dev0/demods/0/sample';
  vqDAQ('syncSetDouble', '/dev0/demods/0/rate', 1000);
  vqDAQ('subscribe', sample);
  vqDAQ('poll', 0.2, 100);
  flag = fullfile(getenv('VQ_TEST_HOME'), 'dropping');
  fclose(fopen(flag, 'w'));
end
