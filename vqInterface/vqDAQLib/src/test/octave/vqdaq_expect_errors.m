function vqdaq_expect_errors(cases, what)
  % Each row {call, message, identifier}: call() raises the error with that
  % message and identifier; a failing row is named by its number.
  for i = 1:rows(cases)
    try
      vqdaq_expect_error(cases{i, 1}, cases{i, 2}, cases{i, 3});
    catch err
      error('vqdaq:test', '%s %d: %s', what, i, err.message);
    end
  end
end
