% Checks the model table against GNU Octave's control package: DC gain,
% deciding margins, Bode response and unit-step response.
% Usage: octave-cli check_octave.m <table>
1;

function v = values(line)
  parts = strsplit(strtrim(line), ' ');
  v = str2double(parts(2:end));
end

function ok = same(a, b, rel)
  if isinf(a) || isinf(b) || isnan(a) || isnan(b)
    ok = isequal(isinf(a), isinf(b)) && isequal(isnan(a), isnan(b)) && (isnan(a) || a == b);
  else
    ok = abs(a - b) <= rel * max(1, abs(b));
  end
end

function d = wrapdeg(x)
  d = mod(x + 180, 360) - 180;
end

function failures = check_model(m)
  failures = {};
  continuous = m.ts == 0;
  den = m.den;
  if ~continuous && m.delay > 0
    den = [den, zeros(1, floor(m.delay))];  % z^-d is exact in Octave
  end
  if continuous
    sys = tf(m.num, den);
  else
    sys = tf(m.num, den, m.ts);
  end
  tau = 0;
  if continuous
    tau = m.delay;  % applied below in closed form; Octave has no delays
  end

  if ~same(m.dcgain, dcgain(sys), 1e-9)
    failures{end+1} = sprintf('dcgain %g vs %g', m.dcgain, dcgain(sys));
  end

  [g, p, wg, wp] = margin(sys);
  if tau == 0
    % Octave picks its deciding margins by other rules: each must be among
    % ours, and with one crossing ours must be the same.
    if isnan(wg)
      gmOk = same(m.margin(1), Inf, 0) && isempty(m.all_gm);
    else
      gmOk = any(arrayfun(@(i) same(m.all_gm(i), g, 1e-6) && same(m.all_wgm(i), wg, 1e-6), 1:numel(m.all_gm)));
    end
    if ~gmOk
      failures{end+1} = sprintf('gain margin %g at %g not among ours', g, wg);
    end
    % Octave gives phase margins in [0, 360) and 180 when nothing crosses.
    if isnan(wp)
      pmOk = same(m.margin(2), Inf, 0) && isempty(m.all_pm);
    else
      pmOk = any(arrayfun(@(i) abs(wrapdeg(m.all_pm(i) - p)) < 1e-6 && same(m.all_wpm(i), wp, 1e-6), 1:numel(m.all_pm)));
    end
    if ~pmOk
      failures{end+1} = sprintf('phase margin %g at %g not among ours', p, wp);
    end
    if numel(m.all_pm) == 1 && abs(wrapdeg(m.margin(2) - p)) > 1e-6
      failures{end+1} = sprintf('phase margin %g vs %g', m.margin(2), p);
    end
  else
    % The gain crossover does not move; the phase there drops by w tau.
    expected = wrapdeg(p - wp * tau * 180 / pi);
    if ~same(m.margin(4), wp, 1e-6) || abs(wrapdeg(m.margin(2) - expected)) > 1e-5
      failures{end+1} = sprintf('delayed phase margin %g at %g vs %g at %g', m.margin(2), m.margin(4), expected, wp);
    end
  end

  [mag, pha] = bode(sys, m.bode_w);
  mag = squeeze(mag)(:)';
  pha = squeeze(pha)(:)' - m.bode_w * tau * 180 / pi;
  if any(abs(m.bode_mag - mag) > 1e-9 * max(mag, 1e-12))
    failures{end+1} = sprintf('bode magnitude off by %g', max(abs(m.bode_mag - mag) ./ mag));
  end
  if any(abs(wrapdeg(m.bode_phase * 180 / pi - pha)) > 1e-6)
    failures{end+1} = sprintf('bode phase off by %g deg', max(abs(wrapdeg(m.bode_phase * 180 / pi - pha))));
  end

  if isfield(m, 'step_t')
    y = step(sys, m.step_t)(:)';
    scale = max(1, max(abs(y)));
    err = max(abs(m.step_y - y)) / scale;
    if numel(y) ~= numel(m.step_y) || err > 1e-4
      failures{end+1} = sprintf('step response off by %g', err);
    end
    % Where the response has settled it must settle at the DC gain.
    settled = isfinite(m.dcgain) && abs(y(end) - m.dcgain) < 1e-3 * max(1, abs(m.dcgain));
    if settled && abs(m.step_y(end) - m.dcgain) > 1e-3 * max(1, abs(m.dcgain))
      failures{end+1} = sprintf('step ends at %g, DC gain %g', m.step_y(end), m.dcgain);
    end
  end
end

pkg load control
args = argv();
fid = fopen(args{1}, 'r');
if fid < 0
  error('cannot open %s', args{1});
end
models = 0;
bad = 0;
m = struct();
inModel = false;
while true
  line = fgetl(fid);
  if ~ischar(line)
    break;
  end
  key = strtok(line);
  if strcmp(key, 'model')
    m = struct('name', strtrim(line(7:end)));
    inModel = true;
  elseif strcmp(key, 'poly')
    inModel = false;
  elseif strcmp(key, 'end')
    if inModel
      models += 1;
      failures = check_model(m);
      for i = 1:numel(failures)
        printf('%s: %s\n', m.name, failures{i});
      end
      bad += numel(failures) > 0;
    end
    inModel = false;
  elseif inModel
    m.(key) = values(line);
  end
end
fclose(fid);
printf('%d models checked against Octave, %d mismatching\n', models, bad);
if models == 0 || bad > 0
  exit(1);
end
