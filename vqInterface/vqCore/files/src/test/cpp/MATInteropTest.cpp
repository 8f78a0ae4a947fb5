// MAT files crossing to independent programs: files the writer makes are
// loaded by Octave, scipy and libmatio; files they make are read back.

#include "ExternalReaders.hpp"
#include "MATInterfaceWrapper.hpp"
#include "MATNodeTrees.hpp"
#include "MATReader.hpp"
#include "VQLogger.hpp"
#include "VQLoggerCore.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace norvex {
namespace {

using test::have;
using test::kPython;
using test::run;
using test::TempDir;

// Values are taken column by column: 1 to 6 as 2 x 3 is [1 3 5; 2 4 6], which is what matdump is
// expected to print below. The array class is passed apart from T, so a caller has to name the
// class that fits the element type.
template <class T>
MATElementPtr matrix(std::size_t rows, std::size_t cols, MATArrayType_enum arrayClass, std::vector<T> values) {
  return std::make_shared<MATArray<T>>("", rows, cols, arrayClass, values);
}

void writeSample(const std::string& path) {
  // Fields are filled by position: f steps once per addElement call, so the calls below must keep
  // the order of these twelve names. A field added here needs its call at the same place.
  const std::vector<std::string> names{"matrix", "zeros", "nan",  "emptyrow", "u64", "i64",
                                       "u8",     "u32",   "flag", "text",     "rec", "cells"};
  MATStruct root("root", 1, 1, names);
  std::size_t f = 0;
  root.addElement(0, 0, f++, matrix<double>(2, 3, mxDOUBLE_CLASS, {1, 2, 3, 4, 5, 6}));
  // -0.0 compares equal to 0 but has its sign bit set, so this row is zero by value and not by
  // bits.
  root.addElement(0, 0, f++, matrix<double>(1, 4, mxDOUBLE_CLASS, {0, 0, -0.0, 0}));
  // NaN compares unequal to zero, so this row does not count as all zeros when tested by value.
  root.addElement(0, 0, f++, matrix<double>(1, 2, mxDOUBLE_CLASS, {0, std::numeric_limits<double>::quiet_NaN()}));
  root.addElement(0, 0, f++, matrix<double>(1, 0, mxDOUBLE_CLASS, {}));
  // 2^64 - 1 has no exact double; a detour through double would give 18446744073709551616 and miss
  // the digits expected from matdump.
  root.addElement(0, 0, f++, matrix<unsigned long>(1, 1, mxUINT64_CLASS, {std::numeric_limits<unsigned long>::max()}));
  root.addElement(0, 0, f++, matrix<long>(1, 1, mxINT64_CLASS, {-1}));
  root.addElement(0, 0, f++, std::make_shared<MATArray<unsigned char>>("", static_cast<unsigned char>(7)));
  // Above the largest signed 32-bit value, so reading it as signed would show -294967296.
  root.addElement(0, 0, f++, std::make_shared<MATArray<unsigned int>>("", 4000000000u));
  root.addElement(0, 0, f++, std::make_shared<MATLogicArray<bool>>("", true));
  // The hex escape ends at z, which is no hex digit, so the text is three bytes. 0xE9 followed by
  // z is not valid UTF-8, so it has to be handled as a single-byte character.
  root.addElement(0, 0, f++, std::make_shared<MATString>("", "A\xe9z"));
  // Two columns of two fields make four slots, of which only value in the first column and label
  // in the second are given.
  auto rec = std::make_shared<MATStruct>("", 1, 2, std::vector<std::string>{"value", "label"});
  rec->addElement(0, 0, 0, matrix<double>(1, 1, mxDOUBLE_CLASS, {1.5}));
  rec->addElement(0, 1, 1, std::make_shared<MATString>("", "second"));
  root.addElement(0, 0, f++, rec);
  auto cells = std::make_shared<MATCell>("", 1, 2);
  cells->addCell(0, 0, matrix<double>(1, 1, mxDOUBLE_CLASS, {7}));
  cells->addCell(0, 1, matrix<int>(1, 2, mxINT32_CLASS, {-3, 4}));
  root.addElement(0, 0, f++, cells);
  std::ofstream out(path, std::ios::binary);
  writeMATFile(out, root);
  // ASSERT_TRUE leaves only this function, so the calling test goes on after a failure. The stream
  // closes on return, before a reader opens the file.
  ASSERT_TRUE(out.good());
}

TEST(MATInterop, IndependentReadersLoadWhatTheWriterWrites) {
  TempDir dir;
  const std::string path = dir.file("sample.mat");
  writeSample(path);
  std::string output;
  // A missing program fails the test instead of skipping it.
  ASSERT_TRUE(have(kPython) && have("octave-cli") && have("matdump"))
      << "tools/deps.sh installs python3-scipy, octave and matio-tools";
  // VQ_TEST_SCRIPTS must be a string literal, since it is joined to its neighbours at compile
  // time. The script reports its verdict through the exit status; its output only explains a
  // failure.
  EXPECT_EQ(run(std::string(kPython) + " " VQ_TEST_SCRIPTS "/check_mat_scipy.py " + path, output), 0) << output;
  EXPECT_EQ(run("octave-cli --no-gui --quiet " VQ_TEST_SCRIPTS "/check_mat_octave.m " + path, output), 0) << output;
  // libmatio prints the data of one variable at a time.
  const struct {
    const char* variable;
    const char* text;
  } dumps[] = {{"matrix", "1 3 5 \n2 4 6"},
               {"u64", "18446744073709551615"},
               {"i64", "-1"},
               {"u32", "4000000000"},
               {"rec", "second"},
               {"cells", "-3 4"}};
  for (const auto& dump : dumps) {
    EXPECT_EQ(run(std::string("matdump -d ") + path + " " + dump.variable, output), 0) << output;
    EXPECT_NE(output.find(dump.text), std::string::npos) << dump.variable << ":\n" << output;
  }
}

// Top-level elements of a file, by their names.
std::map<std::string, MATElementPtr> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Elements start after the 128-byte header of a level 5 MAT file; nothing is taken from the
  // header itself.
  in.seekg(128);
  std::map<std::string, MATElementPtr> byName;
  const bool wasOn = logging::isEnabled(logging::status);
  logging::detail::setLoggingOn(false);
  // peek notices the end before another element is begun, so a file with only a header gives an
  // empty map.
  while (in.peek() != EOF) {
    MATElementPtr element = deserializeElement(in);
    // Part 2 of an array element is its name, after flags and dimensions. If a name comes twice,
    // the later element replaces the earlier one.
    byName[static_cast<const MATName&>(*element->elements().at(2)).name_i] = element;
  }
  logging::detail::setLoggingOn(wasOn);
  return byName;
}

// T must be the element type the reader built: a mismatch gives an empty vector, not an exception,
// and then shows up as a failed comparison with the expected values.
template <class T>
std::vector<T> values(const MATElementPtr& element) {
  auto* array = dynamic_cast<const MATArray<T>*>(element.get());
  return array == nullptr ? std::vector<T>{} : array->data_i;
}

// Both foreign writers produce the same five variables, so one set of checks serves all their
// files; the trace tells which file failed.
void expectOtherWritersContent(const std::string& path) {
  SCOPED_TRACE(path);
  const auto vars = readFile(path);
  ASSERT_EQ(vars.size(), 5u);
  EXPECT_EQ(values<double>(vars.at("a")), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  // The row count is needed besides the values: the same six numbers in three rows would be
  // another matrix.
  EXPECT_EQ(static_cast<const MATDimension&>(*vars.at("a")->elements().at(1)).dims_i[0], 2);
  EXPECT_EQ(values<int>(vars.at("b")), (std::vector<int>{-4, 5}));
  EXPECT_EQ(values<unsigned char>(vars.at("l")), (std::vector<unsigned char>{1}));
  const auto& s = *vars.at("s");
  // A structure has five parts before its values: flags, dimensions, name, field name length and
  // field names. Two fields make 5 + 2 = 7, with x at 5 and y at 6.
  ASSERT_EQ(s.elements().size(), 7u);
  EXPECT_EQ(static_cast<const MATFieldNames&>(*s.elements()[4]).names_i, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(values<double>(s.elements()[5]), std::vector<double>{1.5});
  EXPECT_EQ(values<unsigned char>(s.elements()[6]), std::vector<unsigned char>{7});
  const auto& c = *vars.at("c");
  // A cell array has no field name parts, so its cells start at 3 and two of them make five parts.
  ASSERT_EQ(c.elements().size(), 5u);
  EXPECT_EQ(values<double>(c.elements()[3]), std::vector<double>{-2.25});
  // 9000000000 does not fit in 32 bits, so a narrowed read would be noticed.
  EXPECT_EQ(values<long>(c.elements()[4]), (std::vector<long>{-1, 9000000000}));
}

TEST(MATInterop, ReaderReadsFilesOfOctaveAndScipy) {
  ASSERT_TRUE(have(kPython) && have("octave-cli"));
  TempDir dir;
  std::string output;
  const std::string octaveData =
      "a=[1 3 5; 2 4 6]; b=int32([-4 5]); l=true; s.x=1.5; s.y=uint8(7); c={-2.25, int64([-1 9000000000])};";
  // Octave's -v6 writes plain elements and -v7 compressed ones, so the reader meets both; the
  // scipy loop below does the same through do_compression.
  for (const char* format : {"-v6", "-v7"}) {
    const std::string path = dir.file(std::string("octave") + format + ".mat");
    ASSERT_EQ(run("octave-cli --no-gui --quiet --eval \"" + octaveData + " save('" + format + "', '" + path +
                      "', 'a', 'b', 'l', 's', 'c');\"",
                  output),
              0)
        << output;
    expectOtherWritersContent(path);
  }
  // The text is pasted into the script as a Python literal, hence the capitals; it also keeps the
  // two file names apart.
  for (const char* compress : {"False", "True"}) {
    const std::string path = dir.file(std::string("scipy") + compress + ".mat");
    // The script stands between double quotes on the command line, so it uses single quotes only.
    // Explicit dtypes and two-dimensional values make scipy write the types and shapes Octave
    // gives; plain integers would not become int32 or uint8.
    const std::string script =
        "import numpy as np, scipy.io; "
        "s = np.zeros((1, 1), dtype=[('x', 'O'), ('y', 'O')]); s[0, 0]['x'] = np.array([[1.5]]); "
        "s[0, 0]['y'] = np.array([[7]], dtype=np.uint8); "
        "c = np.empty((1, 2), dtype=object); c[0, 0] = np.array([[-2.25]]); "
        "c[0, 1] = np.array([[-1, 9000000000]], dtype=np.int64); "
        "scipy.io.savemat('" +
        path +
        "', {'a': np.array([[1., 3, 5], [2, 4, 6]]), "
        "'b': np.array([[-4, 5]], dtype=np.int32), 'l': np.array([[True]]), 's': s, 'c': c}, "
        "do_compression=" +
        compress + ")";
    ASSERT_EQ(run(std::string(kPython) + " -c \"" + script + "\"", output), 0) << output;
    expectOtherWritersContent(path);
  }
}

// Field of a 1 x 1 structure as the reader builds it.
MATElementPtr member(const MATElementPtr& element, const std::string& name) {
  // Values follow the names in the same order, so the field at index i is part 5 + i. With more
  // than one structure element this would reach only the first.
  const auto& names = static_cast<const MATFieldNames&>(*element->elements().at(4)).names_i;
  const auto at = std::find(names.begin(), names.end(), name);
  if (at == names.end()) throw std::runtime_error("no field " + name);
  return element->elements().at(5 + std::size_t(at - names.begin()));
}

TEST(MATInterop, ReaderReadsTheFrontsFiles) {
  TempDir dir;
  DAQNodeTree tree;
  tree["/dev1/demods/0/sample"] = test::nodeOf<vqDemodSample>(
      {{test::demod(10, 1.5, 0, 7), test::demod(20, -2, 0, 8)}});
  tree["/dev1/stats/list"] = test::nodeOf<std::uint64_t>({{1, 2, std::numeric_limits<std::uint64_t>::max()}});
  MATInterfaceWrapper front(dir.path(), "run", 0);
  front.save(tree);
  const auto vars = readFile(dir.file("run_000/run_00000.mat"));
  // Both paths begin with dev1, so they share one top-level variable.
  ASSERT_EQ(vars.size(), 1u);
  const MATElementPtr sample = member(member(vars.at("dev1"), "demods"), "sample");
  EXPECT_EQ(values<unsigned long>(member(sample, "timestamp")), (std::vector<unsigned long>{10, 20}));
  EXPECT_EQ(values<double>(member(sample, "x")), (std::vector<double>{1.5, -2}));
  EXPECT_EQ(values<double>(member(sample, "y")), (std::vector<double>{0, 0})) << "zero rule read back";
  EXPECT_EQ(values<unsigned int>(member(sample, "bits")), (std::vector<unsigned int>{7, 8}));
  // demod gives every record trigger 99, so the 0 here shows that time.trigger comes from the
  // chunk and not from its records.
  EXPECT_EQ(values<unsigned long>(member(member(sample, "time"), "trigger")), std::vector<unsigned long>{0});
  EXPECT_EQ(values<unsigned char>(member(member(sample, "time"), "dataloss")), std::vector<unsigned char>{0});
  EXPECT_EQ(values<unsigned long>(member(member(vars.at("dev1"), "stats"), "list")),
            (std::vector<unsigned long>{1, 2, std::numeric_limits<unsigned long>::max()}));

  // Names are written as char arrays, which the reader refuses.
  tree["/dev1/treechange"] = test::nodeOf<vqTreeChanged>({{{1, 2, "abc"}}});
  // The second save of the same front goes to the next file number in the same folder,
  // run_00001.mat.
  front.save(tree);
  try {
    readFile(dir.file("run_000/run_00001.mat"));
    ADD_FAILURE() << "char array read";
  } catch (const VQException& e) {
    // rfind with position 0 matches only at the start, so whatever follows this prefix in the
    // message may vary.
    EXPECT_EQ(std::string(e.what()).rfind("Not yet supported.", 0), 0u) << e.what();
  }
}

}  // namespace
}  // namespace norvex
