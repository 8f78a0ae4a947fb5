% The module errors a MATLAB script catches by identifier, against the real
% server and the shipped modules: each call with its message and identifier.
vqdaq_connect(5);
sweep = vqDAQ('sweep', int64(100));
zoom = vqDAQ('zoomFFT', int64(100));
pid = vqDAQ('pidAdvisor', int64(100));
pll = vqDAQ('pllAdvisor', int64(100));
rec = vqDAQ('record', 1.0, int64(100));
general = 'vqAPI:error_32768';
cases = {
  @() vqDAQ('set', sweep, 'foo', 1), 'The path "foo" does not address the module "sweep"', general;
  @() vqDAQ('set', sweep, 'sweep/nosuch', 1), 'Path sweep/nosuch not found.', general;
  @() vqDAQ('set', sweep, 'sweep/nosuch', int64(1)), 'Path sweep/nosuch not found.', general;
  @() vqDAQ('set', sweep, 'sweep/nosuch', 'text'), 'Path sweep/nosuch not found.', general;
  @() vqDAQ('set', zoom, 'sweep/start', 1), 'The path "sweep/start" does not address the module "zoomFFT"', general;
  @() vqDAQ('set', pid, 'pidAdvisor/pid/nosuch', 1), 'Path pidAdvisor/pid/nosuch not found.', general;
  @() vqDAQ('set', pll, 'pllAdvisor/nosuch', 1), 'Path pllAdvisor/nosuch not found.', general;
  @() vqDAQ('set', rec, 'trigger/nosuch', 1), 'Path trigger/nosuch not found.', general;
  @() vqDAQ('set', sweep, 'sweep/start', NaN), 'The module parameter start takes a number, not NaN.', general;
  @() vqDAQ('set', pid, 'pidAdvisor/pid/targetbw', NaN), 'The module parameter pid/targetbw takes a number, not NaN.', general;
  @() vqDAQ('set', sweep, 'sweep/samplecount', -5), 'The module parameter samplecount takes 0 or more, not -5.', general;
  @() vqDAQ('sweep', int64(-5)), 'The poll time-out of the sweeper module must not be negative.', general;
  @() vqDAQ('execute', uint64(12345)), 'Illegal handle.', general;
};
vqdaq_expect_errors(cases, 'case');
% NaN where the module gives it a meaning: the PLL advisor's base rate.
vqDAQ('set', pll, 'pllAdvisor/rate', NaN);
t = vqDAQ('get', pll, 'pllAdvisor/rate');
vqdaq_check(isnan(t.rate.value(end)), 'the PLL advisor did not keep a NaN rate');
% A refused value leaves the one before.
vqDAQ('set', sweep, 'sweep/start', 2000);
try
  vqDAQ('set', sweep, 'sweep/start', NaN);
catch
end
t = vqDAQ('get', sweep, 'sweep/start');
vqdaq_check(t.start.value(end) == 2000, 'a refused NaN changed sweep/start to %g', t.start.value(end));
for h = {sweep, zoom, pid, pll, rec}
  vqDAQ('clear', h{1});
end
disp('vqdaq_module_errors: all checks passed');
