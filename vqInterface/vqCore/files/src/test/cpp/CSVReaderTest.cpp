// The reader of the comma-separated layout, on folders made by hand: chunk
// lists of running row numbers, every kind, clusters, missing files, names
// leading out of the folder, short and bad lines, the children of root, and
// random folders.

#include "CSVInterface.hpp"
#include "ExternalReaders.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace norvex {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeFile;

// An empty count or size list leaves its element out altogether, which the reader treats
// differently from a list that is there. Arguments go into the XML unescaped, so callers must pass
// text without markup.
std::string nodeXml(const std::string& key, const std::string& kind, const std::string& files,
                    const std::string& chunkCount = "", const std::string& chunkSizes = "") {
  std::string xml = "<node key=\"" + key + "\"><type description=\"" + kind + "\"/><files>" + files + "</files>";
  if (!chunkCount.empty()) xml += "<chunk_count>" + chunkCount + "</chunk_count>";
  if (!chunkSizes.empty()) xml += "<chunk_size>" + chunkSizes + "</chunk_size>";
  return xml + "</node>";
}

// The groups become children of root beside the header. A second call in the same directory
// replaces the description, which lets one test load several.
void writeStruct(const TempDir& dir, const std::string& groups) {
  writeFile(dir.file("struct.xml"),
            "<?xml version=\"1.0\"?>\n<root><header><version>1</version></header>" + groups + "</root>\n");
}

// Fails loudly in both ways a lookup can go wrong: a missing key throws with its name, and a node
// of another kind makes the reference cast throw std::bad_cast. The reference is good only while
// the tree keeps the node.
template <typename T>
const vqData<T>& as(const DAQNodeTree& tree, const std::string& key) {
  const auto found = tree.find(key);
  if (found == tree.end()) throw std::runtime_error("no node " + key);
  return dynamic_cast<const vqData<T>&>(*found->second);
}

// The message of the error load raises, empty when it raises none.
std::string loadError(const std::string& path, DAQNodeTree& tree) {
  // Only VQException becomes a message; any other exception passes through and fails the calling
  // test.
  try {
    CSVInterface("a", "d", 0, "r", ",").load(path, tree);
  } catch (const VQException& e) {
    return e.what();
  }
  return std::string();
}

TEST(CSVReader, ChunkListsHoldTheRowsWhereNewChunksBegin) {
  TempDir dir;
  std::string first, second;
  // The timestamp is the row number over both files: 1 to 150 in the first, 151 to 250 in the
  // second.
  for (int row = 1; row <= 250; ++row) (row <= 150 ? first : second) += std::to_string(row) + ",0.5," + "1\n";
  writeFile(dir.file("a1.csv"), first);
  fs::create_directory(dir.file("sub"));
  writeFile(dir.file("sub/a2.csv"), second);
  // Rows 101 and 201 begin the second and third chunk, and 251 lies just past the last row. The
  // numbers run on from file to file, so the second chunk takes rows 101 to 150 from one file and
  // 151 to 200 from the other.
  writeStruct(dir, "<run_000>" + nodeXml("/dev1/aux", "vqAuxInSample", "a1.csv,sub/a2.csv", "3", "101 201 251") +
                       nodeXml("/dev1/one", "vqAuxInSample", "a1.csv") + "</run_000>");
  DAQNodeTree tree;
  CSVInterface csv("a", "d", 0, "r", ",");
  csv.load(dir.path(), tree);
  const auto& aux = as<vqAuxInSample>(tree, "/dev1/aux");
  // A node described with a chunk count reports allChunks; the one without, further down, does
  // not.
  EXPECT_TRUE(aux.allChunks());
  std::vector<std::size_t> sizes;
  tickType expected = 1;
  for (const auto& chunk : aux.chunks()) {
    sizes.push_back(chunk->samples.size());
    // The expected timestamp is carried across chunks, so a lost, repeated or reordered row shows
    // at once.
    for (const auto& s : chunk->samples) EXPECT_EQ(expected++, s.timestamp);
  }
  EXPECT_EQ((std::vector<std::size_t>{100, 100, 50}), sizes);
  // Without a chunk count every row goes into one chunk.
  const auto& one = as<vqAuxInSample>(tree, "/dev1/one");
  EXPECT_FALSE(one.allChunks());
  ASSERT_EQ(1u, one.chunks().size());
  EXPECT_EQ(150u, one.chunks().front()->samples.size());
  EXPECT_EQ(1, csv.descriptionTree().get<int>("root.header.version"));

  // A row beyond the last usable entry of the list.
  writeStruct(dir, "<r>" + nodeXml("/dev1/aux", "vqAuxInSample", "a1.csv", "2", "101") + "</r>");
  // A fresh tree is needed, since load leaves nodes already present alone and would not read this
  // one again. The list ends at 101 while the file has 150 rows, so the rows from 101 on find no
  // further entry and load raises std::out_of_range.
  DAQNodeTree other;
  EXPECT_THROW(csv.load(dir.path(), other), std::out_of_range);
}

TEST(CSVReader, EveryKindReadsItsFields) {
  TempDir dir;
  // The file name doubles as the node's key with a slash in front, so each check below names the
  // file it came from.
  struct File {
    const char* name;
    const char* content;
    const char* kind;
  };
  const File files[] = {
      {"demod.csv", "7,0.5,-1.5e-06,100000.00012345,+3,nan,-inf\n", "demod sample"},
      {"string.csv", "a,b\r\n\nlast", "vqData string"},
      {"int.csv", "1,-9223372036854775808\n", "vqData CoreInteger"},
      {"u64.csv", "-1\n18446744073709551615\n", "vqData uint64_t"},
      {"dio.csv", "2,-1\n", "vqDio sample"},
      {"double.csv", "3,inf\n", "vqData CoreDouble"},
      {"scope.csv", "4,1e-9,257,2,1,x,y\n5,2e-9,1,2,3,x,y,-32768,32767\n", "vqScopeWave"},
      {"tree.csv", "6,4294967295,ignored,/dev1/x\r\n", "vqTreeChanged"},
      {"reply.csv", "1,2,3\n", "CoreAsyncReply"},
      {"property.csv", "1,2,3\n", "vqWavePropertye"},
  };
  std::string nodes;
  for (const File& f : files) {
    writeFile(dir.file(f.name), f.content);
    nodes += nodeXml(std::string("/") + f.name, f.kind, f.name);
  }
  writeStruct(dir, "<g>" + nodes + "</g>");
  DAQNodeTree tree;
  CSVInterface("a", "d", 0, "r", ",").load(dir.path(), tree);
  EXPECT_EQ(8u, tree.size());  // replies and wave properties are not read

  // The seven fields are timestamp, x, y, frequency, phase and the two auxiliary inputs. The line
  // has no column for bits, which therefore stays 0, and a leading plus as in +3 is accepted.
  const auto& demod = as<vqDemodSample>(tree, "/demod.csv").chunks().front()->samples.at(0);
  EXPECT_EQ(7u, demod.timestamp);
  EXPECT_EQ(-1.5e-06, demod.y);
  EXPECT_EQ(100000.00012345, demod.frequency);
  EXPECT_EQ(3, demod.phase);
  EXPECT_TRUE(std::isnan(demod.auxin0));
  EXPECT_EQ(-std::numeric_limits<double>::infinity(), demod.auxin1);
  EXPECT_EQ(0u, demod.bits);
  EXPECT_TRUE(as<vqDemodSample>(tree, "/demod.csv").timestamped());

  // For strings the whole line is the value: the comma does not split it, the carriage return
  // stays, an empty line gives an empty text, and the last line counts without a line break.
  EXPECT_EQ((std::vector<std::string>{"a,b\r", "", "last"}),
            as<std::string>(tree, "/string.csv").chunks().front()->samples);
  EXPECT_FALSE(as<std::string>(tree, "/string.csv").timestamped());
  EXPECT_EQ(std::numeric_limits<std::int64_t>::min(),
            as<CoreInteger>(tree, "/int.csv").chunks().front()->samples[0].value);
  // A minus sign is accepted for unsigned values and wraps around, so -1 gives the 64-bit maximum,
  // the same as the second line.
  EXPECT_EQ((std::vector<std::uint64_t>{18446744073709551615ULL, 18446744073709551615ULL}),
            as<std::uint64_t>(tree, "/u64.csv").chunks().front()->samples);
  // Here -1 wraps to the 32-bit maximum, whereas 4294967296 is refused in the test of bad lines.
  EXPECT_EQ(4294967295u, as<vqDioSample>(tree, "/dio.csv").chunks().front()->samples[0].bits);
  EXPECT_EQ(std::numeric_limits<double>::infinity(),
            as<CoreDouble>(tree, "/double.csv").chunks().front()->samples[0].value);
  // Samples begin at the eighth field. Fields six and seven are passed over unconverted, which is
  // why x and y do no harm there, and the first line, with only seven fields, yields a wave
  // without samples.
  const auto& waves = as<vqScopeWave>(tree, "/scope.csv").chunks().front()->samples;
  ASSERT_EQ(2u, waves.size());
  EXPECT_EQ(1u, waves[0].channelinput[0]);  // 257, low 8 bits
  EXPECT_EQ(2u, waves[0].triggerinput);
  EXPECT_TRUE(waves[0].wave16.empty());
  EXPECT_EQ(2e-9, waves[1].dt);
  EXPECT_EQ(3u, waves[1].channelbwlimit[0]);
  EXPECT_EQ((std::vector<std::int16_t>{-32768, 32767}), waves[1].wave16);
  // The third field is skipped and the name is the fourth, carriage return included.
  const auto& change = as<vqTreeChanged>(tree, "/tree.csv").chunks().front()->samples.at(0);
  EXPECT_EQ(4294967295u, change.action);
  EXPECT_EQ("/dev1/x\r", change.name);
}

// A cluster line holds a timestamp, an element name, a field that is not read, and then any number
// of values.
TEST(CSVReader, ClusterLinesGatherIntoOneClusterPerChunk) {
  TempDir dir;
  writeFile(dir.file("c.csv"), "5,a,x,1,2\n7,a,x,3\n8,b,x\n9,a,x,4\n");
  // The same file is read twice: as one chunk, and split so that row 3 begins the second chunk,
  // with 9 well past the last of the four rows.
  writeStruct(dir, "<g>" + nodeXml("/one", "vqAnyCluster", "c.csv", "1") +
                       nodeXml("/split", "vqAnyCluster", "c.csv", "2", "3 9") +
                       nodeXml("/none", "vqAnyCluster", "missing.csv") + "</g>");
  DAQNodeTree tree;
  CSVInterface("a", "d", 0, "r", ",").load(dir.path(), tree);
  const auto& one = as<vqAnyCluster>(tree, "/one").chunks();
  ASSERT_EQ(1u, one.size());
  ASSERT_EQ(1u, one.front()->samples.size());
  // The cluster takes the timestamp of its last line but the values of the first line for each
  // name: "a" keeps 1 and 2, and the later 3 and 4 are dropped. A line without values still
  // creates its name.
  EXPECT_EQ(9u, one.front()->samples[0].timeStamp);
  EXPECT_EQ((std::vector<double>{1, 2}), one.front()->samples[0].elements.at("a"));
  EXPECT_TRUE(one.front()->samples[0].elements.at("b").empty());

  const auto& split = as<vqAnyCluster>(tree, "/split").chunks();
  ASSERT_EQ(2u, split.size());
  EXPECT_EQ(7u, split.front()->samples.at(0).timeStamp);
  // Rows 1 and 2 both name "a", so the first chunk knows nothing of "b". Gathering starts afresh
  // in the second chunk, where "a" is 4.
  EXPECT_EQ(1u, split.front()->samples[0].elements.size());
  EXPECT_EQ(9u, split.back()->samples.at(0).timeStamp);
  EXPECT_EQ((std::vector<double>{4}), split.back()->samples[0].elements.at("a"));

  // Even without a file the chunk holds one cluster, with timestamp 0, unlike the other kinds,
  // whose chunk is then empty.
  const auto& none = as<vqAnyCluster>(tree, "/none").chunks();
  ASSERT_EQ(1u, none.size());
  ASSERT_EQ(1u, none.front()->samples.size());
  EXPECT_EQ(0u, none.front()->samples[0].timeStamp);
}

TEST(CSVReader, MissingFilesGiveOneEmptyChunkAndNodesInTheTreeStay) {
  TempDir dir;
  writeFile(dir.file("d.csv"), "1,2\n");
  // The file list also has empty names after its commas, which are passed over like the missing
  // file. The key /dup comes twice, first with data and then without, and the group h has no nodes
  // at all.
  writeStruct(dir, "<g>" + nodeXml("/missing", "vqData CoreDouble", "nothere.csv,,") +
                       nodeXml("/kept", "vqData CoreDouble", "d.csv") + nodeXml("/dup", "vqData CoreDouble", "d.csv") +
                       nodeXml("/dup", "vqData CoreDouble", "nothere.csv") + "</g><h/>");
  DAQNodeTree tree;
  auto mine = std::make_shared<vqData<CoreDouble>>(true);
  tree["/kept"] = mine;
  CSVInterface("a", "d", 0, "r", ",").load(dir.path(), tree);
  ASSERT_EQ(1u, as<CoreDouble>(tree, "/missing").chunks().size());
  EXPECT_TRUE(as<CoreDouble>(tree, "/missing").chunks().front()->samples.empty());
  // Compares the pointers: the caller's node must be the same object, not an equal copy.
  EXPECT_EQ(mine, tree["/kept"]);
  // One sample shows that the first description of a repeated key wins; the second would have left
  // the chunk empty.
  EXPECT_EQ(1u, as<CoreDouble>(tree, "/dup").chunks().front()->samples.size());
}

TEST(CSVReader, RootChildrenAreWalkedThemselves) {
  TempDir dir;
  writeFile(dir.file("d.csv"), "1,2\n");
  // Two groups share a name and a third has a dot in it. A property tree lookup by path finds only
  // the first of equal names and splits at dots, so all three nodes turn up only if the children
  // of root are walked one by one.
  writeStruct(dir, "<run>" + nodeXml("/first", "vqData CoreDouble", "d.csv") + "</run><run>" +
                       nodeXml("/second", "vqData CoreDouble", "d.csv") + "</run><a.b_000>" +
                       nodeXml("/dotted", "vqData CoreDouble", "d.csv") + "</a.b_000>");
  DAQNodeTree tree;
  CSVInterface("a", "d", 0, "r", ",").load(dir.path(), tree);
  EXPECT_EQ(3u, tree.size());
  EXPECT_EQ(1u, tree.count("/second"));
  EXPECT_EQ(1u, tree.count("/dotted"));
}

TEST(CSVReader, NamesLeadingOutOfTheFolderAreRefused) {
  // The folder to load lies one level down, so that a real, readable file exists beside it; a
  // refusal then cannot be mistaken for a missing file.
  TempDir outer;
  writeFile(outer.file("secret.csv"), "1,2\n");
  const std::string folder = outer.file("save");
  fs::create_directories(folder + "/sub");
  writeFile(folder + "/sub/ok.csv", "1,2\n");
  // One link points out of the folder and the other to a file within it. Only the first must be
  // refused.
  fs::create_symlink(outer.file("secret.csv"), folder + "/link.csv");
  fs::create_symlink(folder + "/sub/ok.csv", folder + "/inner.csv");
  // The third name comes back to a file inside the folder and is refused all the same; the last is
  // an absolute path.
  for (const std::string& name : std::vector<std::string>{"../secret.csv", "sub/../../secret.csv", "sub/../sub/ok.csv",
                                                          "link.csv", outer.file("secret.csv")}) {
    writeFile(folder + "/struct.xml", "<root><g>" + nodeXml("/x", "vqData CoreDouble", name) + "</g></root>");
    DAQNodeTree tree;
    const std::string error = loadError(folder, tree);
    EXPECT_NE(std::string::npos, error.find("leads outside the folder")) << name << ": " << error;
    EXPECT_TRUE(tree.empty()) << name;
  }
  // Both names lead to the same one-row file, one of them through the inner link, so the chunk
  // holds two samples.
  writeFile(folder + "/struct.xml",
            "<root><g>" + nodeXml("/x", "vqData CoreDouble", "sub/ok.csv,inner.csv") + "</g></root>");
  DAQNodeTree tree;
  EXPECT_EQ("", loadError(folder, tree));
  EXPECT_EQ(2u, as<CoreDouble>(tree, "/x").chunks().front()->samples.size());
}

TEST(CSVReader, BadDescriptionsAndLinesGiveOneClearError) {
  struct Case {
    const char* name;
    const char* kind;
    const char* line;
    const char* message;
  };
  // Each message is a part of the expected text. Fields are counted before they are converted, so
  // an empty line fails with 1 field, while a line with the right count but an empty or malformed
  // field fails on that field. A number must fill its field entirely, in decimal and without
  // blanks, so "2" followed by a carriage return is refused.
  const Case cases[] = {
      {"short demodulator line", "demod sample", "1,2,3,4,5,6\n", "line 1 holds 6 fields; its kind reads 7"},
      {"short tree change", "vqTreeChanged", "1,2,3\n", "holds 3 fields; its kind reads 4"},
      {"short scope line", "vqScopeWave", "1,2,3,4\n", "holds 4 fields; its kind reads 5"},
      {"short auxiliary line", "vqAuxInSample", "1,2,3\n1,2\n", "line 2 holds 2 fields; its kind reads 3"},
      {"leading comma", "vqAuxInSample", ",1,2\n", "Field 1 '' of"},
      {"empty middle field", "vqAuxInSample", "1,,2\n", "Field 2 '' of"},
      {"trailing carriage return", "vqData CoreDouble", "1,2\r\n", "does not convert"},
      {"empty line", "vqData CoreDouble", "1,2\n\n3,4\n", "line 2 holds 1 fields"},
      {"sample beyond 16 bits", "vqScopeWave", "1,2,3,4,5,6,7,40000\n", "Field 8 '40000'"},
      {"blank inside a number", "vqDio sample", "1, 2\n", "Field 2 ' 2'"},
      {"unsigned beyond 32 bits", "vqDio sample", "1,4294967296\n", "Field 2"},
      {"double with trailing text", "vqData CoreDouble", "1,2.5x\n", "Field 2 '2.5x'"},
      {"hexadecimal", "vqData CoreInteger", "1,0x10\n", "Field 2 '0x10'"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writeFile(dir.file("f.csv"), c.line);
    writeStruct(dir, std::string("<g>") + nodeXml("/x", c.kind, "f.csv") + "</g>");
    DAQNodeTree tree;
    const std::string error = loadError(dir.path(), tree);
    EXPECT_NE(std::string::npos, error.find(c.message)) << c.name << ": " << error;
    EXPECT_NE(std::string::npos, error.find(dir.file("f.csv"))) << c.name << ": " << error;
    // Also holds for the auxiliary case, whose first line is good: a node that fails part way is
    // not put into the tree.
    EXPECT_TRUE(tree.empty()) << c.name;
  }

  // Three stages of a bad description, each with its own message: no file at all, XML that does
  // not parse, and XML that parses but has no root element.
  TempDir dir;
  DAQNodeTree tree;
  EXPECT_NE(std::string::npos, loadError(dir.path(), tree).find("enter correct path to directory!!!"));
  writeFile(dir.file("struct.xml"), "<root><g>");
  EXPECT_NE(std::string::npos, loadError(dir.path(), tree).find("std::exception::what"));
  writeFile(dir.file("struct.xml"), "<other/>");
  EXPECT_NE(std::string::npos, loadError(dir.path(), tree).find("No such node"));
  EXPECT_TRUE(tree.empty());
}

TEST(CSVReader, AGivenXmlFileIsReadAndItsFolderHoldsTheData) {
  TempDir dir;
  writeFile(dir.file("d.csv"), "1,2\n");
  writeFile(dir.file("mine.xml"), "<root><g>" + nodeXml("/x", "vqData CoreDouble", "d.csv") + "</g></root>");
  DAQNodeTree tree;
  EXPECT_EQ("", loadError(dir.file("mine.xml"), tree));
  EXPECT_EQ(1u, as<CoreDouble>(tree, "/x").chunks().front()->samples.size());
  // The file exists and is well-formed, so it is the extension that makes load refuse it.
  writeFile(dir.file("mine.txt"), "<root/>");
  EXPECT_NE(std::string::npos, loadError(dir.file("mine.txt"), tree).find("enter correct path to directory!!!"));
}

// Random descriptions and data: load either reads or raises its errors.
TEST(CSVReader, RandomFoldersLoadOrFailCleanly) {
  // A fixed seed repeats the same folders on every run of one build. Another compiler may draw the
  // arguments of one call in a different order and so get other folders.
  std::mt19937 random(20261218);
  // The index drawn for a node below is random() % 12, so the list and that number must change
  // together. The last two kinds are one that load does not read and one it does not know.
  const char* const kinds[] = {"demod sample",  "vqData string", "vqData CoreInteger", "vqData uint64_t",
                               "vqAuxInSample", "vqDio sample",  "vqData CoreDouble",  "vqScopeWave",
                               "vqTreeChanged", "vqAnyCluster",  "CoreAsyncReply",     "bogus"};
  // Commas and line breaks are repeated to make them more frequent, so junk still falls into lines
  // and fields.
  const std::string alphabet = "0123456789,,,,\n\n-+.eEnaif x\r";
  // Gives 0 to maxLength characters; from must not be empty, as its size is the divisor.
  const auto text = [&](std::size_t maxLength, const std::string& from) {
    std::string t(random() % (maxLength + 1), ' ');
    for (char& c : t) c = from[random() % from.size()];
    return t;
  };
  // Lines of mostly convertible fields, now and then a line of junk.
  const char* const tokens[] = {"1", "7", "-2", "0.5", "1e-3", "nan", "-inf", "+3", "40000", "x", ""};
  // The field count is drawn once per file and the loop runs down to 0, so its regular lines have
  // the same 1 to 10 fields and can suit some kind throughout.
  const auto data = [&] {
    std::string content;
    const int fields = int(random() % 10);
    for (int line = int(random() % 12); line > 0; --line) {
      if (random() % 20 == 0) {
        content += text(20, alphabet);
      } else {
        for (int field = fields; field >= 0; --field) {
          // Timestamps and counts come first: integers.
          const bool first = field == fields;
          // One field in fifty comes from the last three tokens: too large for 16 bits, not a
          // number, or empty. Otherwise the first field is "1" or "-2", and later ones are any of
          // the first eight.
          content += tokens[random() % 50 == 0 ? 8 + random() % 3 : first ? (random() % 2 ? 0 : 2) : random() % 8];
          if (field > 0) content += ',';
        }
      }
      content += '\n';
    }
    return content;
  };
  // Chunk lists of small row numbers, now and then junk.
  const auto smallList = [&] {
    // The numbers need not rise or match the chunk count, which is how rows beyond the list come
    // about.
    if (random() % 5 == 0) return text(12, "0123456789 ,x");
    std::string list;
    for (int n = int(random() % 4); n > 0; --n) list += std::to_string(random() % 12) + " ";
    return list;
  };
  std::size_t loaded = 0, refused = 0, beyondList = 0;
  for (int round = 0; round < 600; ++round) {
    TempDir dir;
    std::string nodes;
    // One or two nodes with four possible keys, so that keys sometimes repeat within a folder.
    for (int n = int(random() % 2); n >= 0; --n) {
      const std::string file = "f" + std::to_string(n) + ".csv";
      writeFile(dir.file(file), random() % 10 == 0 ? text(200, alphabet) : data());
      nodes += nodeXml("/n" + std::to_string(random() % 4), kinds[random() % 12],
                       random() % 20 == 0 ? text(8, "f0.csv,/") : file, text(2, "0123-x"), smallList());
    }
    std::string xml = "<root><g>" + nodes + "</g></root>";
    if (random() % 10 == 0) xml = text(60, "<>/ root g node=\"");
    writeFile(dir.file("struct.xml"), xml);
    DAQNodeTree tree;
    // These are the only outcomes allowed; another exception leaves the test and fails it.
    try {
      CSVInterface("a", "d", 0, "r", ",").load(dir.path(), tree);
      ++loaded;
    } catch (const VQException&) {
      ++refused;
    } catch (const std::out_of_range&) {
      ++beyondList;
    }
    // Checked after refused loads too, since nodes read before the error may already be in the
    // tree.
    for (const auto& entry : tree) EXPECT_FALSE(entry.second->empty()) << entry.first;
  }
  // Every outcome is reached.
  EXPECT_GT(loaded, 5u);
  // The bounds are far below the 600 rounds. They are there to catch a change to the generators
  // that would leave one outcome untested.
  EXPECT_GT(refused, 5u);
  EXPECT_GT(beyondList, 2u);
  std::printf("Random folders: %zu read, %zu refused, %zu beyond the chunk list.\n", loaded, refused, beyondList);
}

}  // namespace
}  // namespace norvex
