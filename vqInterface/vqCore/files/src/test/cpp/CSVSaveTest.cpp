// Saving node trees as CSV folders: rolling at the line and byte limits,
// appending across saves, the three save forms, file names of colliding
// paths, base-name checks and failures that must not be counted. Every
// structure.xml is parsed by Python's xml.etree, which checks the files and
// chunk sizes against the lines.

#include "CSVInterface.hpp"
#include "ExternalReaders.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace norvex {
namespace {

namespace fs = std::filesystem;
using test::FileSizeLimit;
using test::readFile;
using test::TempDir;

template <typename T>
std::shared_ptr<vqData<T>> nodeWith(const std::vector<std::vector<T>>& chunks, bool recordFormat = true) {
  auto node = std::make_shared<vqData<T>>(recordFormat);
  for (const auto& records : chunks) {
    node->grow(1);
    node->chunks().back()->samples = records;
  }
  return node;
}

std::vector<vqDemodSample> demods(std::size_t count, tickType first) {
  std::vector<vqDemodSample> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    samples[i].timestamp = first + i;
    samples[i].x = double(i) / 7;
    samples[i].y = -double(i);
    samples[i].frequency = 1e5 + double(i) * 1e-3;
    samples[i].phase = 0.25;
    samples[i].bits = std::uint32_t(i);
    samples[i].auxin0 = samples[i].auxin1 = 0;
  }
  return samples;
}

void expectPythonAgrees(const std::string& folder, const std::string& separator = "; ") {
  std::string output;
  EXPECT_EQ(0, test::run(std::string(test::kPython) + " " VQ_TEST_SCRIPTS "/check_csv.py save " + folder + " '" +
                             separator + "'",
                         output))
      << output;
}

std::vector<std::string> linesOf(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(readFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

boost::property_tree::ptree onlyNode(const CSVInterface& csv, const std::string& subDirectory) {
  const auto& nodes = csv.descriptionTree().get_child("root." + subDirectory);
  EXPECT_EQ(1u, nodes.count("node"));
  return nodes.get_child("node");
}

// A stream's entry counts the samples each chunk lacks beside its chunk
// sizes: its placeholders are lines of NaN values at their stamps, the CSV
// lines having no loss column. Other kinds have no such count.
TEST(CSVSave, AStreamsEntryCountsTheSamplesEachChunkLacks) {
  TempDir dir;
  DAQNodeTree tree;
  auto demod = nodeWith<vqDemodSample>({demods(5, 0), demods(6, 10)});
  auto& lossy = *demod->chunks().back();
  for (std::size_t i : {2, 3}) lossy.samples[i].x = lossy.samples[i].y = std::nan("");
  lossy.dataloss = true;
  lossy.lost_i = 2;
  tree["/dev1/demods/0/sample"] = demod;
  auto aux = nodeWith<vqAuxInSample>({{{0, 0.5, 0.25}}});
  aux->chunks().back()->lost_i = 7;
  tree["/dev1/auxins/0/sample"] = aux;
  tree["/dev1/value"] = nodeWith<CoreDouble>({{{1, 1.5}}});
  CSVInterface csv("Tarnwick AG", "Corvix Data Structure", 0, "run", "; ");
  csv.save(dir.path(), std::make_pair(tree, true));
  const auto& nodes = csv.descriptionTree().get_child("root.run_000");
  std::map<std::string, std::string> lost;
  for (const auto& node : nodes)
    lost[node.second.get<std::string>("<xmlattr>.key")] = node.second.get<std::string>("dataloss", "none");
  EXPECT_EQ((std::map<std::string, std::string>{
                {"/dev1/auxins/0/sample", "7"}, {"/dev1/demods/0/sample", "0 2"}, {"/dev1/value", "none"}}),
            lost);
  expectPythonAgrees(dir.path());
}

// A node path becomes an attribute of structure.xml: one that XML cannot
// hold is refused, naming the path, before anything is written; any other
// path, UTF-8 included, gives a file xml.etree reads.
TEST(CSVSave, PathsXmlCannotHoldAreRefusedBeforeAnythingIsWritten) {
  const struct {
    const char* what;
    std::string path;
    const char* shown;
  } refused[] = {
      {"a control character",
       std::string("/dev1/a\x01"
                   "b"),
       "/dev1/a\\x01b"},
      {"a tab", std::string("/dev1/a\tb"), "/dev1/a\\x09b"},
      {"a NUL", std::string("/dev1/a\0b", 9), "/dev1/a\\0b"},
      {"a byte that is not UTF-8",
       std::string("/dev1/a\xff"
                   "b"),
       "/dev1/a"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    DAQNodeTree tree;
    tree["/dev1/good"] = nodeWith<CoreDouble>({{{1, 2.5}}});
    tree[c.path] = nodeWith<CoreDouble>({{{1, 3.5}}});
    CSVInterface csv("Tarnwick AG", "Corvix Data Structure", 0, "run", "; ");
    try {
      csv.save(dir.path(), std::make_pair(tree, true));
      ADD_FAILURE() << "saved";
    } catch (const VQException& e) {
      EXPECT_NE(std::string(e.what()).find(c.shown), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
  TempDir dir;
  DAQNodeTree tree;
  tree["/dev1/caf\xc3\xa9"] = nodeWith<CoreDouble>({{{1, 2.5}}});
  CSVInterface csv("Tarnwick AG", "Corvix Data Structure", 0, "run", "; ");
  csv.save(dir.path(), std::make_pair(tree, true));
  expectPythonAgrees(dir.path());
  EXPECT_NE(readFile(dir.file("structure.xml")).find("key=\"/dev1/caf\xc3\xa9\""), std::string::npos);
}

TEST(CSVSave, ByteLimitRollsInsideAChunkAndTheChunkCountsOnce) {
  TempDir dir;
  DAQNodeTree tree;
  tree["/dev1/demods/0/sample"] = nodeWith<vqDemodSample>({demods(100, 0), demods(250, 100), demods(7, 350)});
  CSVInterface csv("Tarnwick AG", "Corvix Data Structure", 4, "run", "; ");
  csv.setFileLimits(CSVFile::kRowLimit, 4000);
  EXPECT_EQ(5u, csv.save(dir.path(), std::make_pair(tree, true)));

  const auto node = onlyNode(csv, "run_004");
  EXPECT_EQ("/dev1/demods/0/sample", node.get<std::string>("<xmlattr>.key"));
  EXPECT_EQ("demod sample", node.get<std::string>("type.<xmlattr>.description"));
  EXPECT_EQ("100 250 7", node.get<std::string>("chunk_size"));
  EXPECT_EQ("3", node.get<std::string>("chunk_count"));
  const std::size_t files = node.get<std::size_t>("file_count");
  ASSERT_GT(files, 2u);
  std::size_t records = 0;
  for (std::size_t n = 0; n < files; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "run_004/dev1_demods_0_sample_%05zu.csv", n);
    const std::string path = dir.file(name);
    const auto lines = linesOf(path);
    ASSERT_FALSE(lines.empty()) << path;
    EXPECT_EQ(0u, lines[0].find("chunk; timestamp; x;")) << path;
    records += lines.size() - 1;
    // The limit is tested before each line: only the last line passes it.
    if (n + 1 < files) {
      EXPECT_GT(fs::file_size(path), 4000u);
    }
    if (n + 1 < files) {
      EXPECT_LT(fs::file_size(path) - (lines.back().size() + 1), 4001u);
    }
  }
  EXPECT_EQ(357u, records);
  expectPythonAgrees(dir.path());
}

TEST(CSVSave, LineLimitHoldsTheHeaderAndOneLessThanTwoToTheTwentyRecords) {
  TempDir dir;
  std::vector<std::uint64_t> values(CSVFile::kRowLimit);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = i;
  DAQNodeTree tree;
  tree["/dev1/count"] = nodeWith<std::uint64_t>({values}, false);
  CSVInterface csv("a", "d", 0, "big", "; ");
  csv.save(dir.path(), std::make_pair(tree, true));
  const auto first = linesOf(dir.file("big_000/dev1_count_00000.csv"));
  ASSERT_EQ(CSVFile::kRowLimit, first.size());
  EXPECT_EQ("0; 1048574", first.back());
  EXPECT_EQ("chunk; value\n0; 1048575\n", readFile(dir.file("big_000/dev1_count_00001.csv")));
  EXPECT_EQ("dev1_count_00000.csv dev1_count_00001.csv", onlyNode(csv, "big_000").get<std::string>("files"));
}

TEST(CSVSave, LaterSavesAppendBelowWithoutASecondHeaderUntilTheDirectoryAdvances) {
  TempDir dir;
  CSVInterface csv("a", "d", 0, "rec", ";");
  DAQNodeTree first;
  first["/dev1/aux"] = nodeWith<vqAuxInSample>({{{1, 0.5, 1.5}, {2, 0.25, 2.5}}});
  EXPECT_EQ(0u, csv.save(dir.path(), first));
  DAQNodeTree second;
  second["/dev1/aux"] = nodeWith<vqAuxInSample>({{{3, 1, 2}}});
  EXPECT_EQ(0u, csv.save(dir.path(), second));
  EXPECT_EQ("chunk;timestamp;ch0;ch1\n0;1;0.5;1.5\n0;2;0.25;2.5\n1;3;1;2\n",
            readFile(dir.file("rec_000/dev1_aux_00000.csv")));
  // Module saves leave no node entries.
  EXPECT_EQ(0u, csv.descriptionTree().get_child("root").count("rec_000"));

  // With the flag the entry covers everything written into rec_000, and the
  // next save starts rec_001 afresh.
  EXPECT_EQ(1u, csv.save(dir.path(), std::make_pair(second, true)));
  EXPECT_EQ("2 1 1", onlyNode(csv, "rec_000").get<std::string>("chunk_size"));
  EXPECT_EQ(1u, csv.save(dir.path(), second));
  EXPECT_EQ("chunk;timestamp;ch0;ch1\n0;3;1;2\n", readFile(dir.file("rec_001/dev1_aux_00000.csv")));
  EXPECT_EQ(2u, csv.save(dir.path(), std::make_pair(second, true)));
  EXPECT_EQ("1 1", onlyNode(csv, "rec_001").get<std::string>("chunk_size"));
  expectPythonAgrees(dir.path(), ";");
}

// Per node key of a folder's entries: its chunk sizes and the samples each
// chunk lacks.
std::map<std::string, std::string> chunksOf(const CSVInterface& csv, const std::string& subDirectory) {
  std::map<std::string, std::string> found;
  const auto folder = csv.descriptionTree().get_child_optional("root." + subDirectory);
  if (!folder) return found;
  for (const auto& node : *folder) {
    if (node.first != "node") continue;
    found[node.second.get<std::string>("<xmlattr>.key")] = node.second.get<std::string>("chunk_size") + " / " +
                                                           node.second.get<std::string>("dataloss", "");
  }
  return found;
}

// A recording whose nodes change goes on in the next folder, the save engine
// moving the number on between its saves of the listed nodes: the folder it
// leaves keeps the entries of what went into it (chunks, what they lack,
// files), and the next one counts its own from its first chunk, for a node
// left out of a folder and listed again too.
TEST(CSVSave, AFolderARecordingLeavesForTheNextKeepsTheEntriesOfWhatWentIntoIt) {
  TempDir dir;
  CSVInterface csv("a", "d", 0, "rec", ";");
  const std::string demod = "/dev1/demods/0/sample";
  const std::string aux = "/dev1/auxins/0/sample";
  const auto tree = [&](std::size_t samples, tickType first, tickType lost) {
    DAQNodeTree nodes;
    auto d = nodeWith<vqDemodSample>({demods(samples, first)});
    d->chunks().back()->lost_i = lost;
    nodes[demod] = d;
    nodes[aux] = nodeWith<vqAuxInSample>({{{first, 0.5, 1.5}, {first + 1, 0.25, 2.5}}});
    return nodes;
  };
  csv.save(dir.path(), tree(3, 0, 1), {demod, aux});
  csv.updateDirectoryCounter(1);
  csv.save(dir.path(), tree(4, 10, 0), {demod});
  csv.updateDirectoryCounter(2);
  csv.save(dir.path(), std::make_pair(tree(2, 20, 0), true));
  EXPECT_EQ((std::map<std::string, std::string>{{aux, "2 / 0"}, {demod, "3 / 1"}}), chunksOf(csv, "rec_000"));
  EXPECT_EQ((std::map<std::string, std::string>{{demod, "4 / 0"}}), chunksOf(csv, "rec_001"));
  EXPECT_EQ((std::map<std::string, std::string>{{aux, "2 / 0"}, {demod, "2 / 0"}}), chunksOf(csv, "rec_002"));
  // Each folder's lines number their chunks from 0.
  EXPECT_EQ("chunk;timestamp;ch0;ch1\n0;20;0.5;1.5\n0;21;0.25;2.5\n",
            readFile(dir.file("rec_002/dev1_auxins_0_sample_00000.csv")));
  expectPythonAgrees(dir.path(), ";");
}

TEST(CSVSave, PathListSavesOnlyListedNodesAndUnlistedFilesStopCounting) {
  TempDir dir;
  DAQNodeTree tree;
  tree["/dev1/a"] = nodeWith<CoreDouble>({{{1, 0.5}}});
  tree["/dev1/b"] = nodeWith<CoreDouble>({{{2, 1.5}, {3, 2.5}}});
  CSVInterface csv("a", "d", 2, "web", "; ");
  EXPECT_EQ(2u, csv.save(dir.path(), tree));
  const std::uint64_t both = csv.getBytesSaved();
  EXPECT_EQ(fs::file_size(dir.file("web_002/dev1_a_00000.csv")) + fs::file_size(dir.file("web_002/dev1_b_00000.csv")),
            both);

  EXPECT_EQ(2u, csv.save(dir.path(), tree, {"/dev1/a", "/dev1/none"}));
  EXPECT_EQ(fs::file_size(dir.file("web_002/dev1_a_00000.csv")), csv.getBytesSaved());
  EXPECT_EQ("chunk; timestamp; value\n0; 2; 1.5\n0; 3; 2.5\n", readFile(dir.file("web_002/dev1_b_00000.csv")));

  TempDir other;
  CSVInterface fresh("a", "d", 2, "web", "; ");
  EXPECT_EQ(0u, fresh.save(other.path(), tree, {}));
  EXPECT_FALSE(fs::exists(other.file("web_002")));
  EXPECT_EQ(1u, fresh.descriptionTree().get_child("root").size());
  expectPythonAgrees(other.path());
}

TEST(CSVSave, AKeptObjectSavingIntoAnotherFolderMakesItsSubDirectoryThere) {
  TempDir first, second;
  DAQNodeTree tree;
  tree["/dev1/x"] = nodeWith<vqDioSample>({{{1, 2}}});
  CSVInterface csv("a", "d", 0, "k", "; ");
  csv.save(first.path(), tree);
  csv.save(second.path(), tree);
  EXPECT_EQ("chunk; timestamp; bits\n0; 1; 2\n", readFile(first.file("k_000/dev1_x_00000.csv")));
  // The chunk numbering goes on; a file that starts empty gets its header.
  EXPECT_EQ("chunk; timestamp; bits\n1; 1; 2\n", readFile(second.file("k_000/dev1_x_00000.csv")));
}

TEST(CSVSave, EmptyChunksWriteTheLatestValueOncePerFile) {
  TempDir dir;
  auto value = nodeWith<CoreDouble>({{}, {}});
  value->setLastSample(CoreDouble{42, 0.125});
  DAQNodeTree tree;
  tree["/dev1/value"] = value;
  tree["/dev1/demods/0/sample"] = nodeWith<vqDemodSample>({{}});
  tree["/dev1/nothing"] = std::make_shared<vqNodeNone>();
  CSVInterface csv("a", "d", 0, "v", "; ");
  EXPECT_EQ(1u, csv.save(dir.path(), std::make_pair(tree, true)));
  EXPECT_EQ("chunk; timestamp; value\n0; 42; 0.125\n", readFile(dir.file("v_000/dev1_value_00000.csv")));
  EXPECT_TRUE(fs::is_directory(dir.file("v_000")));
  EXPECT_FALSE(fs::exists(dir.file("v_000/dev1_demods_0_sample_00000.csv")));
  const auto& nodes = csv.descriptionTree().get_child("root.v_000");
  EXPECT_EQ(2u, nodes.count("node"));
  for (const auto& node : nodes) {
    const bool isValue = node.second.get<std::string>("<xmlattr>.key") == "/dev1/value";
    EXPECT_EQ(isValue ? "1" : "", node.second.get<std::string>("chunk_size"));
    EXPECT_EQ("1", node.second.get<std::string>("file_count"));
  }
  expectPythonAgrees(dir.path());
}

TEST(CSVSave, CollidingFileNamesGetTheFirstFreeSuffixAndTheDescriptionNamesThem) {
  TempDir dir;
  DAQNodeTree tree;
  tree["/a/b_c"] = nodeWith<CoreInteger>({{{1, 1}}});
  tree["/a_b/c"] = nodeWith<CoreInteger>({{{2, 2}}});
  tree["/a_b/c/"] = nodeWith<CoreInteger>({{{3, 3}}});
  tree["/a/b_c_1"] = nodeWith<CoreInteger>({{{4, 4}}});
  CSVInterface csv("a", "d", 0, "c", "; ");
  csv.save(dir.path(), std::make_pair(tree, true));
  std::map<std::string, std::string> fileOf;
  for (const auto& node : csv.descriptionTree().get_child("root.c_000")) {
    fileOf[node.second.get<std::string>("<xmlattr>.key")] = node.second.get<std::string>("files");
  }
  EXPECT_EQ("a_b_c_00000.csv", fileOf["/a/b_c"]);
  EXPECT_EQ("a_b_c_1_00000.csv", fileOf["/a/b_c_1"]);
  EXPECT_EQ("a_b_c_2_00000.csv", fileOf["/a_b/c"]);
  EXPECT_EQ("a_b_c_3_00000.csv", fileOf["/a_b/c/"]);
  EXPECT_EQ("chunk; timestamp; value\n0; 2; 2\n", readFile(dir.file("c_000/a_b_c_2_00000.csv")));
  EXPECT_EQ("chunk; timestamp; value\n0; 3; 3\n", readFile(dir.file("c_000/a_b_c_3_00000.csv")));
  expectPythonAgrees(dir.path());
}

TEST(CSVSave, BaseNamesMustBeOneFileNameAndMakeXmlNames) {
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", std::string("a\0b", 3), "1abc", "a..b",
                                                         "a b", ".a", "a.", "-x", "r\xc3\xa9"}) {
    EXPECT_THROW(CSVInterface("a", "d", 0, bad, "; "), VQException) << bad;
  }
  // A separator that can be part of a written number ("-2.5e-07", "nan")
  // would split the numbers.
  for (const std::string separator : {"", "\"", "\n", ";\r", ".", "0", " - ", "+", "e", "N", "; a"}) {
    EXPECT_THROW(CSVInterface("a", "d", 0, "ok", separator), VQException) << separator;
  }
  TempDir dir;
  DAQNodeTree tree;
  tree["/dev1/x"] = nodeWith<vqDioSample>({{{1, 2}}});
  for (const std::string good : {"sweep", "a.b", "_x-1", "Run_2"}) {
    CSVInterface csv("a", "d", 0, good, "; ");
    csv.save(dir.path(), std::make_pair(tree, true));
  }
  // A dotted base name nests the sub-directory element; the folder keeps the dot.
  EXPECT_TRUE(fs::exists(dir.file("a.b_000/dev1_x_00000.csv")));
  expectPythonAgrees(dir.path());
}

TEST(CSVSave, FilesThatCannotBeOpenedOrWrittenFailWithThePathAndAreNotCounted) {
  TempDir dir;
  DAQNodeTree tree;
  tree["/dev1/x"] = nodeWith<vqDioSample>({{{1, 2}, {2, 3}}});
  CSVInterface csv("a", "d", 0, "e", "; ");
  fs::create_directories(dir.file("e_000/dev1_x_00000.csv"));
  try {
    csv.save(dir.path(), tree);
    ADD_FAILURE() << "no error";
  } catch (const VQException& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find(dir.file("e_000/dev1_x_00000.csv"))) << e.what();
  }
  fs::remove(dir.file("e_000/dev1_x_00000.csv"));

  // A full disk: the write fails when the chunk is handed over.
  fs::create_symlink("/dev/full", dir.file("e_000/dev1_x_00000.csv"));
  try {
    csv.save(dir.path(), tree);
    ADD_FAILURE() << "no error";
  } catch (const VQException& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("dev1_x_00000.csv")) << e.what();
  }
  fs::remove(dir.file("e_000/dev1_x_00000.csv"));

  // Only the chunk that reached the file is counted.
  EXPECT_EQ(1u, csv.save(dir.path(), std::make_pair(tree, true)));
  EXPECT_EQ("1", onlyNode(csv, "e_000").get<std::string>("chunk_count"));
  EXPECT_EQ("chunk; timestamp; bits\n0; 1; 2\n0; 2; 3\n", readFile(dir.file("e_000/dev1_x_00000.csv")));

  // A missing parent of the save folder is the file system's error.
  EXPECT_THROW(csv.save(dir.file("no/such"), tree), fs::filesystem_error);
}

// A node write that fails is taken back whole, also where it rolled on to
// further files: tried again as the save engine does (the nodes written in
// full left out), every record is in the files once, in order.
TEST(CSVSave, AFailedWriteAcrossAFileRollLeavesNothingToWriteTwice) {
  const std::vector<vqDioSample> earlier{{0, 10}, {1, 11}};
  std::vector<vqDioSample> later;
  for (tickType t = 2; t < 12; ++t) later.push_back({t, std::uint32_t(t + 10)});
  const std::vector<vqDioSample> two(later.begin(), later.begin() + 2);
  const std::vector<vqDioSample> eight(later.begin() + 2, later.end());
  enum class Fault { fullNextFile, fileSizeLimit };
  const struct {
    const char* what;
    std::vector<std::vector<vqDioSample>> chunks;
    Fault fault;
    const char* chunkSizes;
  } cases[] = {
      {"a chunk rolls on to a file of a full disk", {later}, Fault::fullNextFile, "2 10"},
      {"the roll's close writes a part of the chunk's lines", {later}, Fault::fileSizeLimit, "2 10"},
      {"the node's second chunk rolls on to a file of a full disk", {two, eight}, Fault::fullNextFile, "2 2 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // Five lines to a file: the header and four records.
    CSVInterface csv("a", "d", 0, "e", ";");
    csv.setFileLimits(5, CSVFile::kByteLimit);
    DAQNodeTree first;
    first["/dev1/x"] = nodeWith<vqDioSample>({earlier});
    first["/dev1/y"] = nodeWith<vqDioSample>({earlier});
    csv.save(dir.path(), first);
    DAQNodeTree tree;
    tree["/dev1/x"] = nodeWith<vqDioSample>({{{2, 12}}});
    tree["/dev1/y"] = nodeWith<vqDioSample>(c.chunks);
    {
      std::unique_ptr<FileSizeLimit> limit;
      if (c.fault == Fault::fullNextFile) {
        fs::create_symlink("/dev/full", dir.file("e_000/dev1_y_00001.csv"));
      } else {
        // Room for the one line of /dev1/x, not for the two lines the chunk
        // of /dev1/y puts into its first file before the roll.
        limit = std::make_unique<FileSizeLimit>(fs::file_size(dir.file("e_000/dev1_y_00000.csv")) + 10);
      }
      EXPECT_THROW(csv.save(dir.path(), std::make_pair(tree, true)), VQException);
    }
    fs::remove(dir.file("e_000/dev1_y_00001.csv"));
    EXPECT_EQ(std::vector<std::string>{"/dev1/x"}, csv.savedPaths());
    for (const std::string& path : csv.savedPaths()) tree.erase(path);
    csv.save(dir.path(), std::make_pair(tree, true));

    expectPythonAgrees(dir.path(), ";");
    std::string output;
    ASSERT_EQ(
        0, test::run(std::string(test::kPython) + " " VQ_TEST_SCRIPTS "/read_recording.py csv " + dir.path() + " ';'",
                     output))
        << output;
    EXPECT_EQ("e_000 /dev1/x 0 1 2\ne_000 /dev1/y 0 1 2 3 4 5 6 7 8 9 10 11\n", output);
    for (const auto& node : csv.descriptionTree().get_child("root.e_000")) {
      if (node.second.get<std::string>("<xmlattr>.key", "") == "/dev1/y") {
        EXPECT_EQ(c.chunkSizes, node.second.get<std::string>("chunk_size"));
      }
    }
  }
}

// structure.xml is replaced whole or not at all: a write that fails on the
// way leaves the one before as it was and nothing beside it.
TEST(CSVSave, AStructureFileThatCannotBeWrittenLeavesTheEarlierOneWhole) {
  TempDir dir;
  DAQNodeTree tree;
  tree["/dev1/x"] = nodeWith<vqDioSample>({{{1, 2}}});
  CSVInterface csv("a", "d", 0, "e", "; ");
  csv.save(dir.path(), std::make_pair(tree, true));
  const std::string before = readFile(dir.file("structure.xml"));
  ASSERT_GT(before.size(), 200u);
  {
    // Room for the record's file, not for the description.
    FileSizeLimit limit(100);
    try {
      csv.save(dir.path(), std::make_pair(tree, true));
      ADD_FAILURE() << "no error";
    } catch (const VQException& e) {
      EXPECT_NE(std::string(e.what()).find(dir.file("structure.xml")), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(before, readFile(dir.file("structure.xml")));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"e_000", "e_001", "structure.xml"}), names);
  expectPythonAgrees(dir.path());
}

TEST(CSVSave, HeaderAndEveryKindDescribedAreReadByXmlEtree) {
  TempDir dir;
  DAQNodeTree tree;
  tree["/dev1/demods/0/sample"] = nodeWith<vqDemodSample>({demods(3, 0)});
  tree["/dev1/auxins/0/sample"] = nodeWith<vqAuxInSample>({{{1, 2, 3}}});
  tree["/dev1/dios/0/input"] = nodeWith<vqDioSample>({{{1, 2}}});
  tree["/dev1/d"] = nodeWith<CoreDouble>({{{1, 2}}});
  tree["/dev1/i"] = nodeWith<CoreInteger>({{{1, -2}}});
  tree["/dev1/u"] = nodeWith<std::uint64_t>({{1, 2}}, false);
  tree["/dev1/s"] = nodeWith<std::string>({{"a; b", "c\"d"}}, false);
  tree["/dev1/t"] = nodeWith<vqTreeChanged>({{{1, 2, "x; y"}}});
  tree["/dev1/r"] = nodeWith<CoreAsyncReply>({{{1, 2, 3, 4, 5}}});
  tree["/dev1/w"] = nodeWith<vqWaveProperty>({{{1, "w", 2, 3, 4, 5}}});
  vqAnyCluster cluster;
  cluster.timeStamp = 9;
  cluster.elements["grid"] = {1, 2, 3};
  cluster.elements["gain"] = {0.5};
  tree["/dev1/c"] = nodeWith<vqAnyCluster>({{cluster}});
  vqScopeWave legacy;
  legacy.wave16 = {1, 2, 3};
  tree["/dev1/scopes/0/legacy"] = nodeWith<vqScopeWave>({{legacy}}, false);
  vqScopeWave full;
  full.sampleFormat = 1;
  full.wave32 = {1, 2};
  tree["/dev1/scopes/0/wave"] = nodeWith<vqScopeWave>({{full, full}});
  tree["/dev1/pwa"] = nodeWith<vqPwaWave>({{vqPwaWave{}}});
  CSVInterface csv("Tarnwick AG", "Corvix Data Structure", 7, "all", "; ");
  EXPECT_EQ(8u, csv.save(dir.path(), std::make_pair(tree, true)));
  const auto& root = csv.descriptionTree().get_child("root");
  EXPECT_EQ("header", root.begin()->first);
  EXPECT_EQ("Corvix Data Structure", root.get<std::string>("header.description"));
  EXPECT_EQ("Tarnwick AG", root.get<std::string>("header.author"));
  EXPECT_TRUE(std::regex_match(root.get<std::string>("header.date"),
                               std::regex("[0-9]{4}-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-[0-3][0-9] "
                                          "[0-2][0-9]:[0-5][0-9]:[0-6][0-9]")))
      << root.get<std::string>("header.date");
  EXPECT_EQ(13u, root.get_child("all_007").count("node"));  // the histogram has no entry
  EXPECT_TRUE(fs::exists(dir.file("all_007/dev1_pwa_00000.csv")));
  // The full scope line is described field by field: 30 columns, then the samples.
  for (const auto& node : root.get_child("all_007")) {
    if (node.second.get<std::string>("<xmlattr>.key") != "/dev1/scopes/0/wave") continue;
    const auto& signals = node.second.get_child("signals");
    EXPECT_EQ(31u, signals.size());
    EXPECT_EQ("sampleFormat", signals.get<std::string>("col29.<xmlattr>.signal"));
    EXPECT_EQ("int32", signals.get<std::string>("col31-n.<xmlattr>.datatype"));
  }
  const std::string xml = readFile(dir.file("structure.xml"));
  EXPECT_EQ(0u, xml.find("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n  <header>\n    <version>1</version>"))
      << xml;
  expectPythonAgrees(dir.path());
}

}  // namespace
}  // namespace norvex
