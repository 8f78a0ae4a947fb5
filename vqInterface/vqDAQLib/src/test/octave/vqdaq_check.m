function vqdaq_check(condition, varargin)
  % Fails with the formatted text unless condition holds.
  if ~condition
    error('vqdaq:test', varargin{:});
  end
end
