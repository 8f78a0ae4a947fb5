% "connect" with real-time priorities allowed but refused by the system (the
% runner drops CAP_SYS_NICE): a warning, and the connection works.
port = str2double(getenv('VQ_TEST_PORT'));
out = evalc(sprintf('vqDAQ(''connect'', ''127.0.0.1'', %d)', port));
vqdaq_check(~isempty(strfind(out, sprintf('Warning: Failed to increase thread priority of vqDAQ.\n'))), 'connect printed: %s', out);
vqdaq_check(vqDAQ('connected'), 'not connected');
vqdaq_check(strcmp(vqDAQ('getByte', '/vq/about/version'), '15.01'), 'a get after the warning');
disp('vqdaq_priority: all checks passed');
