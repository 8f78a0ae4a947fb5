function err = vqdaq_raised_error(call, what)
  % The error call() raises; fails when it raises none.
  try
    call();
  catch err
    return;
  end
  error('vqdaq:test', '%s: no error raised', what);
end
