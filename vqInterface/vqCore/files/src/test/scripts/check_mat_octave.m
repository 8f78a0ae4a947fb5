% Loads a MAT file written by the element writer in Octave and checks every
% variable against what the writer was given. Exits non-zero on a mismatch.
args = argv();
m = load(args{1});
fails = {};
function r = ok(c)
  r = logical(c);
end
if ~(isequal(size(m.matrix), [2 3]) && isequal(m.matrix, [1 3 5; 2 4 6]) && isa(m.matrix, 'double')) fails{end+1} = 'matrix'; end
if ~(isa(m.zeros, 'double') && isequal(m.zeros, zeros(1, 4))) fails{end+1} = 'zeros'; end
if ~(isnan(m.nan(2)) && m.nan(1) == 0) fails{end+1} = 'nan'; end
if ~isequal(size(m.emptyrow), [1 0]) fails{end+1} = 'emptyrow'; end
if ~(isa(m.u64, 'uint64') && m.u64 == intmax('uint64')) fails{end+1} = 'u64'; end
if ~(isa(m.i64, 'int64') && m.i64 == -1) fails{end+1} = 'i64'; end
if ~(isa(m.u8, 'uint8') && m.u8 == 7) fails{end+1} = 'u8'; end
if ~(isa(m.u32, 'uint32') && m.u32 == 4000000000) fails{end+1} = 'u32'; end
if ~(islogical(m.flag) && m.flag) fails{end+1} = 'flag'; end
% Octave holds text as UTF-8: the unit 0xE9 becomes two bytes.
if ~(ischar(m.text) && isequal(double(m.text), [65 195 169 122])) fails{end+1} = 'text'; end
if ~(isstruct(m.rec) && isequal(size(m.rec), [1 2]) && isequal(fieldnames(m.rec), {'value'; 'label'})) fails{end+1} = 'rec'; end
if ~(m.rec(1).value == 1.5 && strcmp(m.rec(2).label, 'second') && isempty(m.rec(1).label)) fails{end+1} = 'rec values'; end
if ~(iscell(m.cells) && isequal(size(m.cells), [1 2]) && isa(m.cells{2}, 'int32') && isequal(m.cells{2}, int32([-3 4]))) fails{end+1} = 'cells'; end
if ~isempty(fails)
  printf('%s\n', fails{:});
  exit(1);
end
printf('octave read every variable\n');
