function [s, lost] = vqdaq_sample_poll(duration, timeout, flags)
  % One poll of demodulator 0's samples: what it brought (empty for none)
  % and, when it raised for lost samples, the count its error names; the
  % error must say that the next poll returns what this one received.
  s = [];
  lost = 0;
  try
    r = vqDAQ('poll', duration, timeout, flags);
  catch err
    count = regexp(err.message, '(\d+) samples of /dev0/demods/0/sample lost; the next poll returns', 'tokens', 'once');
    vqdaq_check(~isempty(count), 'the raise says "%s"', err.message);
    lost = str2double(count{1});
    return;
  end
  if isstruct(r) && isfield(r, 'dev0')
    s = r.dev0.demods(1).sample;
  end
end
