// The MAT saving front: trees of every node kind written to numbered files
// and loaded by independent readers; the numbering; failures that leave no
// file and no counter change.

#include "ExternalReaders.hpp"
#include "LogRecorder.hpp"
#include "MATInterface.hpp"
#include "MATInterfaceWrapper.hpp"
#include "MATNodeTrees.hpp"
#include "SaveNames.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace norvex {
namespace {

namespace fs = std::filesystem;
using test::have;
using test::kPython;
using test::nodeOf;
using test::run;
using test::scopeWave;
using test::TempDir;

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file below dir, relative to it, in name order.
std::vector<std::string> filesBelow(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), dir).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

DAQNodeTree smallTree() {
  DAQNodeTree tree;
  tree["/dev1/demods/0/sample"] = nodeOf<vqDemodSample>({{test::demod(10, 1, 2, 3)}});
  return tree;
}

TEST(MATSave, EveryNodeKindLoadsInOctaveScipyAndLibmatio) {
  ASSERT_TRUE(have(kPython) && have("octave-cli") && have("matdump"))
      << "tools/deps.sh installs python3-scipy, octave and matio-tools";
  TempDir dir;
  MATInterfaceWrapper front(dir.path(), "run", 0);
  EXPECT_EQ(front.save(test::everyKindTree()), 0u);
  const std::string path = dir.file("run_000/run_00000.mat");
  ASSERT_TRUE(fs::exists(path));
  std::string output;
  EXPECT_EQ(run("octave-cli --no-gui --quiet " VQ_TEST_SCRIPTS "/check_mat_tree_octave.m " + path, output), 0)
      << output;
  EXPECT_EQ(run(std::string(kPython) + " " VQ_TEST_SCRIPTS "/check_mat_tree_scipy.py " + path, output), 0) << output;
  // libmatio prints the values of a variable in file order (its indexing
  // of structure arrays is not usable: it crashes on any file).
  EXPECT_EQ(run("matdump " + path, output), 0) << output;
  EXPECT_NE(output.find("dev2"), std::string::npos) << output;
  ASSERT_EQ(run("matdump -d " + path + " dev1", output), 0) << output;
  const char* const inOrder[] = {"65535 \n7 \n8 \n9 \n10 \n1 \n4294967295 \n2 ",  // async
                                 ("10 20 30 \n1.5 nan -2 \n0 0 0 \n1e+06 1e+06 1e+06 \n0.25 0.25 0.25 \n"
                                  "4294967295 0 1 \n"),  // demods(1).sample
                                 "-1 9223372036854775807",
                                 "5 4294967295",
                                 "1 4 \n2 5 \n3 6 ",
                                 "1 0.5 0.25 2 \n7 \n8 \n4294967295 \n18446744073709551615 ",
                                 "1 3 5 \n2 4 6 ",
                                 "-70000 \n70000 \n0 \n0 ",
                                 "-1 2 -3 ",
                                 "18446744073709551615 \n1 2 3 ",
                                 "97 98 ",
                                 "abc",
                                 "9223372036854775808"};
  std::size_t at = 0;
  for (const char* text : inOrder) {
    at = output.find(text, at);
    ASSERT_NE(at, std::string::npos) << text << "\n" << output;
  }
}

// Where one path is the parent of another, or two paths lead to one field,
// every node's data stays in the file, under the numbered field names
// Mattree.hpp documents; a tree without collisions is written as before.
TEST(MATSave, CollidingPathsKeepEveryNodesData) {
  ASSERT_TRUE(have(kPython) && have("octave-cli")) << "tools/deps.sh installs python3-scipy and octave";
  TempDir dir;
  MATInterfaceWrapper front(dir.path(), "run", 0);
  DAQNodeTree tree;
  tree["/dev0/a"] = nodeOf<CoreDouble>({{{1, 1.5}}});
  tree["/dev0/a/b"] = nodeOf<CoreDouble>({{{2, 2.5}}});
  tree["/dev0/n/0"] = nodeOf<CoreDouble>({{{3, 3.5}}});
  tree["/dev0/n/value"] = nodeOf<CoreDouble>({{{4, 4.5}}});
  tree["/dev0/plain"] = nodeOf<CoreDouble>({{{5, 5.5}}});
  front.save(tree);
  const std::string path = dir.file("run_000/run_00000.mat");
  std::string output;
  const std::string scipy =
      "import sys, scipy.io\n"
      "d = scipy.io.loadmat(sys.argv[1])['dev0'][0, 0]\n"
      "v = lambda s: float(s[0, 0]['value'][0, 0])\n"
      "n = d['n'][0, 0]\n"
      "assert sorted(d.dtype.names) == ['a', 'a_1', 'n', 'plain'], d.dtype.names\n"
      "assert sorted(n.dtype.names) == ['value', 'value_1'], n.dtype.names\n"
      "got = [v(d['a'][0, 0]['b']), v(d['a_1']), v(n['value_1']), v(n['value']), v(d['plain'])]\n"
      "assert got == [2.5, 1.5, 3.5, 4.5, 5.5], got\n";
  test::writeFile(dir.file("check.py"), scipy);
  EXPECT_EQ(run(std::string(kPython) + " " + dir.file("check.py") + " " + path, output), 0) << output;
  const std::string octave = "s = load('" + path +
                             "'); d = s.dev0;"
                             "got = [d.a.b.value, d.a_1.value, d.n.value_1.value, d.n.value.value, d.plain.value];"
                             "if ~isequal(got, [2.5 1.5 3.5 4.5 5.5]), disp(got), exit(1), end";
  EXPECT_EQ(run("octave-cli --no-gui --quiet --eval \"" + octave + "\"", output), 0) << output;

  // Without collisions the bytes after the header are what the plain tree
  // conversion makes of the tree.
  const DAQNodeTree every = test::everyKindTree();
  front.save(every);
  std::vector<std::pair<std::string, vqNodePtr>> entries(every.begin(), every.end());
  mattree<vqNodePtr> paths = mattreeBuild<vqNodePtr>(entries);
  const MATElementPtr root = MATInterface::mxTreeConversion(paths);
  finishMATTree(*root);
  std::ostringstream expected;
  root->serializeRoot(expected);
  EXPECT_EQ(fileBytes(dir.file("run_000/run_00001.mat")).substr(128), expected.str());
}

// Demodulator columns are written from the node's records at their offsets
// in the file: the bytes are those of the columns copied out first, over
// several blocks of records, with the zero rule, -0.0 and NaN.
TEST(MATSave, ColumnsWrittenFromTheRecordsMatchCopiedColumns) {
  auto node = std::make_shared<vqData<vqDemodSample>>(true);
  node->resize(1);
  auto& samples = node->chunks().back()->samples;
  for (std::size_t i = 0; i < 40001; ++i) {
    vqDemodSample s = test::demod(100 + i, 0.5 * double(i), i % 2 ? -0.0 : 0.0, 3);
    s.frequency = i % 7 ? 1e5 : std::nan("");
    s.bits = std::uint32_t(i * 2654435761u);
    s.auxin0 = 0;
    s.auxin1 = i == 40000 ? 1e-300 : 0;
    samples.push_back(s);
  }
  const auto serialized = [](const MATElementPtr& element) {
    element->updateBytes();
    std::ostringstream out;
    element->serialize(out);
    return out.str();
  };
  const std::string copied = serialized(MATInterface(*node->chunks().back(), true).getElement());
  EXPECT_EQ(serialized(MATInterface(*node, false).getElement()), copied);

  TempDir dir;
  MATInterfaceWrapper front(dir.path(), "run", 0);
  DAQNodeTree tree;
  tree["/dev0/demods/0/sample"] = node;
  front.save(tree);
  std::vector<std::pair<std::string, vqNodePtr>> entries(tree.begin(), tree.end());
  mattree<vqNodePtr> paths = mattreeBuild<vqNodePtr>(entries);
  const MATElementPtr root = MATInterface::mxTreeConversion(paths);
  finishMATTree(*root);
  std::ostringstream expected;
  root->serializeRoot(expected);
  const std::string file = fileBytes(dir.file("run_000/run_00000.mat"));
  ASSERT_EQ(file.size(), 128 + expected.str().size());
  EXPECT_TRUE(file.substr(128) == expected.str()) << "the file differs from the stream form";
}

// One front over several saves: where each file goes and what the front
// returns.
TEST(MATSave, NumberingOfDirectoriesAndFiles) {
  TempDir dir;
  MATInterfaceWrapper front(dir.path(), "B", 4);
  const DAQNodeTree tree = smallTree();
  enum Step { Save, SaveAdvance, SaveKeep, Update };
  const struct {
    Step step;
    std::size_t number;  // for Update
    const char* file;    // written by the step, empty for Update
    std::size_t returned;
  } steps[] = {
      {Save, 0, "B_004/B_00000.mat", 4},
      {Save, 0, "B_004/B_00001.mat", 4},
      {SaveAdvance, 0, "B_004/B_00002.mat", 5},
      {Save, 0, "B_005/B_00000.mat", 5},
      {Update, 5, "", 0},
      {Save, 0, "B_005/B_00001.mat", 5},
      {Update, 9, "", 0},
      {SaveKeep, 0, "B_009/B_00000.mat", 9},
      {Update, 1234, "", 0},
      {Save, 0, "B_1234/B_00000.mat", 1234},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.file);
    if (s.step == Update) {
      front.updateDirectoryCounter(s.number);
      continue;
    }
    std::size_t returned = 0;
    if (s.step == Save) returned = front.save(tree);
    if (s.step == SaveAdvance) returned = front.save(std::make_pair(tree, true));
    if (s.step == SaveKeep) returned = front.save(std::make_pair(tree, false));
    EXPECT_EQ(returned, s.returned);
    EXPECT_TRUE(fs::is_regular_file(dir.file(s.file)));
  }
  EXPECT_EQ(filesBelow(dir.path()).size(), 7u) << "no temporary file is left";

  // Numbers are printed whole, whatever their size.
  MATInterfaceWrapper wide(dir.path(), "run", std::size_t(-1));
  EXPECT_EQ(wide.filePath(), dir.path() + "/run_18446744073709551615/run_00000.mat");
}

TEST(MATSave, ByteCountsAndWhatASaveWrites) {
  TempDir dir;
  MATInterfaceWrapper front(dir.path(), "run", 0);
  // An empty tree and a list that matches nothing: the header and the empty element.
  const std::string emptyElement(
      "\x0e\0\0\0\x30\0\0\0\x06\0\0\0\x08\0\0\0\x09\0\0\0\0\0\0\0"
      "\x05\0\0\0\x08\0\0\0\0\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0\x02\0\0\0\0\0\0\0",
      56);
  front.save(DAQNodeTree());
  front.save(smallTree(), std::vector<std::string>{"/dev9/none"});
  for (const char* file : {"run_000/run_00000.mat", "run_000/run_00001.mat"}) {
    const std::string bytes = fileBytes(dir.file(file));
    ASSERT_EQ(bytes.size(), 128u + 56u) << file;
    EXPECT_EQ(bytes.substr(128), emptyElement) << file;
  }
  EXPECT_EQ(front.getSavedBytes(), 112u);

  // Two devices become two variables; the byte count sums the root's size.
  DAQNodeTree two = smallTree();
  two["/dev2/auxins/0/sample"] = nodeOf<vqAuxInSample>({{{7, 0.5, 0.25}}});
  const std::uint64_t before = front.directoryBytes();
  front.save(std::make_pair(two, true));
  const std::string file = dir.file("run_000/run_00002.mat");
  EXPECT_GT(front.getSavedBytes(), before + fileBytes(file).size() - 128) << "the root's own parts are counted";
  EXPECT_EQ(front.directoryBytes(), 0u);
  EXPECT_EQ(front.fileNumber(), 0u);
  std::string output;
  // Octave reads the two variables back (tools/deps.sh installs it).
  EXPECT_EQ(run("octave-cli --no-gui --quiet --eval \"disp(strjoin(fieldnames(load('" + file + "'))', ','))\"", output),
            0)
      << output;
  EXPECT_EQ(output.rfind("dev1,dev2\n", 0), 0u) << output;

  // Another front with the same numbers writes file 00000 again, replacing it.
  MATInterfaceWrapper again(dir.path(), "run", 0);
  again.save(smallTree());
  EXPECT_GT(fileBytes(dir.file("run_000/run_00000.mat")).size(), 128u + 56u);
  EXPECT_EQ(filesBelow(dir.path()).size(), 3u);
}

std::string saveError(MATInterfaceWrapper& front, const DAQNodeTree& tree) {
  try {
    front.save(tree);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// A save that fails leaves no file (temporary or not) and no counter change.
TEST(MATSave, FailuresLeaveNoFileAndNoCounterChange) {
  TempDir dir;
  const std::string root = dir.path();
  const DAQNodeTree tree = smallTree();
  DAQNodeTree badScope;
  badScope["/dev1/scopes/0/wave"] = nodeOf<vqScopeWave>({{scopeWave(2, 1, 1, {})}});
  struct Case {
    const char* what;
    std::string baseName;
    std::function<void()> prepare;
    const DAQNodeTree* tree;
    std::string message;
  };
  const Case cases[] = {
      {"a file in the save directory's way", "blocked", [&] { std::ofstream(root + "/blocked_003"); }, &tree,
       "blocked_003"},
      {"a directory in the file's way", "taken", [&] { fs::create_directories(root + "/taken_003/taken_00000.mat"); },
       &tree, "Could not replace the file '" + root + "/taken_003/taken_00000.mat'"},
      {"an empty base name", "", [] {}, &tree, "The name '' cannot be used as a file name: it is empty."},
      {"base name .", ".", [] {}, &tree, "The name '.' cannot be used as a file name"},
      {"base name ..", "..", [] {}, &tree, "The name '..' cannot be used as a file name"},
      {"a base name with a slash", "../up", [] {}, &tree, "it contains '/'"},
      {"a base name with NUL", std::string("a\0b", 3), [] {}, &tree, "The name 'a\\0b'"},
      {"a conversion that fails", "scope", [] {}, &badScope, "Not supported scope sample format 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    const auto filesBefore = filesBelow(root);
    MATInterfaceWrapper front(root, c.baseName, 3);
    const std::string error = saveError(front, *c.tree);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(filesBefore, filesBelow(root));
    EXPECT_EQ(front.directoryNumber(), 3u);
    EXPECT_EQ(front.fileNumber(), 0u);
    EXPECT_EQ(front.getSavedBytes(), 0u);
  }
  EXPECT_FALSE(fs::exists(root + "/scope_003")) << "the tree is converted before anything is created";
  EXPECT_FALSE(fs::exists(fs::path(root).parent_path() / "up_003"));
}

// A write that fails half-way (here: the file size limit) is reported with
// the path, and the save's counters stay where they were.
TEST(MATSave, AFailedWriteLeavesTheCountersAndNoFile) {
  TempDir dir;
  MATInterfaceWrapper front(dir.path(), "run", 0);
  front.save(smallTree());
  const std::uint64_t saved = front.getSavedBytes();

  DAQNodeTree big;
  std::vector<vqDemodSample> samples(20000, test::demod(1, 1, 1, 1));
  big["/dev1/demods/0/sample"] = nodeOf<vqDemodSample>({samples});
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = old;
  limited.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const std::string error = saveError(front, big);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(error.rfind("Could not write the file '" + dir.path() + "/run_000/run_00001.mat': ", 0), 0u) << error;
  EXPECT_EQ(filesBelow(dir.path()), std::vector<std::string>{"run_000/run_00000.mat"});
  EXPECT_EQ(front.fileNumber(), 1u);
  EXPECT_EQ(front.getSavedBytes(), saved);
  EXPECT_EQ(front.save(big), 0u);
  EXPECT_TRUE(fs::exists(dir.file("run_000/run_00001.mat")));
}

}  // namespace
}  // namespace norvex
