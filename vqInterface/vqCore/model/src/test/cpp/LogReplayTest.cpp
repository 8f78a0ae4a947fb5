// A command log is a script: replayed by its real host against recording
// stubs of the client, it makes exactly the logged calls with exactly the
// logged arguments, whatever bytes the paths and values hold.

#include "LogCommand.hpp"
#include "SkipCheck.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace norvex;
namespace fs = std::filesystem;

namespace {

// Every argument as the stubs record it: texts as hexadecimal byte codes,
// numbers as %.17g.
std::string text(const std::string& s) {
  std::string out = "s:";
  char hex[4];
  for (unsigned char c : s) {
    std::snprintf(hex, sizeof hex, "%02x", unsigned(c));
    out += hex;
  }
  return out;
}
std::string number(double v) {
  char out[40];
  std::snprintf(out, sizeof out, "n:%.17g", v);
  return out;
}

class ScratchDir {
public:
  ScratchDir() {
    std::random_device random;
    path_i = fs::temp_directory_path() / ("vqCoreReplay_" + std::to_string(random()));
    fs::create_directories(path_i);
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_i, ignored);
  }
  const fs::path& path() const { return path_i; }
  void write(const std::string& name, const std::string& content) const {
    std::ofstream(path_i / name, std::ios::binary) << content;
  }
  std::vector<std::string> lines(const std::string& name) const {
    std::ifstream in(path_i / name);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

private:
  fs::path path_i;
};

bool have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Paths and bytes a replay must hand over unchanged; the first would run a
// command if its quotes were taken as code.
const std::string kPathInjection = "/dev0/x'); system('touch MARK'); ('";
const std::string kPythonInjection = "/dev0/x'); import os; os.system('touch MARK'); ('";
const std::string kPathLineFeed = "/dev0/a\nsystem('touch MARK')\n'\\\"";
const std::string kBytes = std::string("o\0k'\n\x01\x7f\xe9", 8);

// Writes the calls into a log of the syntax and returns the records the
// stubs must write, after the header's own call.
std::vector<std::string> writeCalls(LogCommand& log) {
  std::vector<std::string> expected;
  log.log(0x1, "/dev0/demods/0/rate", 100.0);
  expected.push_back(text("setDouble") + " " + text("/dev0/demods/0/rate") + " " + number(100));
  log.log(0x2, kPathInjection, -5l);
  expected.push_back(text("setInt") + " " + text(kPathInjection) + " " + number(-5));
  log.log(0x1, kPythonInjection, 0.25);
  expected.push_back(text("setDouble") + " " + text(kPythonInjection) + " " + number(0.25));
  log.log(0x20000, kPathLineFeed);
  expected.push_back(text("subscribe") + " " + text(kPathLineFeed));
  log.log(0x4, "/dev0/bytes", reinterpret_cast<const std::uint8_t*>(kBytes.data()), kBytes.size());
  expected.push_back(text("setByte") + " " + text("/dev0/bytes") + " " + text(kBytes));
  log.log(0x400000, 0.5, 100);
  expected.push_back(text("poll") + " " + number(0.5) + " " + number(100));
  log.log(0x2000000);
  expected.push_back(text("sync"));
  log.log(0x800000, std::vector<std::string>{"dev0", "1GbE", kPythonInjection});
  expected.push_back(text("connectDevice") + " " + text("dev0") + " " + text("1GbE") + " " + text(kPythonInjection));
  log.log(0x1000000, std::string("dev0"));
  expected.push_back(text("disconnectDevice") + " " + text("dev0"));
  return expected;
}

const char* kOctaveStub = R"(function varargout = vqDAQ(varargin)
  parts = cell(1, nargin);
  for i = 1:nargin
    a = varargin{i};
    if ischar(a)
      parts{i} = ['s:' sprintf('%02x', double(a))];
    else
      parts{i} = sprintf('n:%.17g', a);
    end
  end
  fid = fopen(getenv('VQ_RECORD'), 'a');
  fprintf(fid, '%s\n', strjoin(parts, ' '));
  fclose(fid);
  varargout = cell(1, nargout);
end
)";

const char* kPythonStub = R"(import os


def _encode(value):
    if isinstance(value, str):
        return 's:' + ''.join('%02x' % ord(c) for c in value)
    return 'n:%.17g' % value


def _record(name, args):
    with open(os.environ['VQ_RECORD'], 'a') as out:
        out.write(' '.join([_encode(name)] + [_encode(a) for a in args]) + '\n')


class vqDAQServer:
    def __init__(self, host, port):
        _record('vqDAQServer', (host, port))

    def __getattr__(self, name):
        return lambda *args: _record(name, args)
)";

// Writes the calls as a log of the syntax into `script`, runs `command` in
// the scratch directory and compares what the stubs recorded.
void replay(std::uint32_t syntax, const std::string& header, const ScratchDir& dir, const std::string& script,
            const std::string& command) {
  std::ostringstream log;
  std::string lastLine;
  LogCommand logger(&log, &lastLine);
  logger.setMask(0xFFFFFFFF);
  logger.updateStyle(syntax);
  std::vector<std::string> expected = writeCalls(logger);
  expected.insert(expected.begin(), header);
  dir.write(script, log.str() + "\n");
  const std::string run = "cd '" + dir.path().string() + "' && VQ_RECORD=record.txt " + command + " > replay.out 2>&1";
  ASSERT_EQ(0, std::system(run.c_str())) << log.str();
  EXPECT_EQ(expected, dir.lines("record.txt")) << log.str();
  EXPECT_FALSE(fs::exists(dir.path() / "MARK"));
}

}  // namespace

TEST(LogReplay, OctaveRunsExactlyTheLoggedCalls) {
  if (!have("octave-cli")) VQ_SKIP_ORACLE("octave-cli is not installed");
  ScratchDir dir;
  dir.write("vqDAQ.m", kOctaveStub);
  replay(1, text("connect") + " " + text("127.0.0.1") + " " + number(8004), dir, "vqHttp.m",
         "timeout 120 octave-cli --no-init-file --no-window-system --quiet --eval \"vqHttp('127.0.0.1', 8004)\"");
}

TEST(LogReplay, PythonRunsExactlyTheLoggedCalls) {
  if (!have("python3")) VQ_SKIP_ORACLE("python3 is not installed");
  ScratchDir dir;
  fs::create_directories(dir.path() / "norvex");
  dir.write("norvex/__init__.py", "");
  dir.write("norvex/vqPython.py", kPythonStub);
  replay(2, text("vqDAQServer") + " " + text("127.0.0.1") + " " + number(8004), dir, "replay.py",
         "PYTHONPATH=. timeout 60 python3 -s replay.py");
}
