// The header and data lines of every CSV kind, the number forms under any
// process locale, and quoted texts read back by Python's csv module and by a
// split at "; ".

#include "CSVFile.hpp"
#include "CSVInterface.hpp"
#include "ExternalReaders.hpp"
#include "LogRecorder.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace norvex {
namespace {

using test::readFile;
using test::TempDir;

// The lines one record gives in a fresh file.
template <typename R>
std::string linesOf(const R& record, bool recordFormat = true, const std::string& separator = "; ") {
  // Each call writes into a directory and file of its own, so a header and the chunk number 0 are
  // expected from every call. The file is closed before it is read, so that buffered text is in
  // it.
  TempDir dir;
  boost::property_tree::ptree description;
  CSVFile file("/dev1/node", dir.path(), "t", description);
  file.setSeparator(separator);
  file.open();
  file.writeRecord(record, recordFormat);
  file.close();
  return readFile(file.makeFullFilename());
}

// The digits are chosen to tell the two number forms apart: x and phase hold more than six
// significant digits and are rounded (1.5707963 becomes 1.5708), while the frequency has exactly
// 14 and must come back whole.
vqDemodSample demodExample() {
  vqDemodSample s;
  s.timestamp = 1234567;
  s.x = 0.000123456789;
  s.y = -1.5e-06;
  s.frequency = 100000.00012345;
  s.phase = 1.5707963;
  s.bits = 0;
  s.trigger = 0;
  s.auxin0 = 0;
  s.auxin1 = 0;
  return s;
}

// Also the expected text of the locale test below, which must give the same bytes.
const char* const kDemodLines =
    "chunk; timestamp; x; y; freq; phase; dio; trigger; auxin0; auxin1\n"
    "0; 1234567; 0.000123457; -1.5e-06; 100000.00012345; 1.5708; 0; 0; 0; 0\n";

// The format decides which sample vector is filled: 0 fills wave16, 1 fills wave32, and another
// value leaves both empty, as the unknown-format test needs. The array entries that are set sit at
// different indexes, so a shifted column changes the line.
vqScopeWave fullScope(std::uint8_t format) {
  vqScopeWave w;
  w.timestamp = 100;
  w.dt = 2.5e-9;
  w.channelinput[0] = 1;
  w.channelinput[3] = 9;
  w.triggerenable = 1;
  w.triggerinput = 2;
  w.channelbwlimit[1] = 1;
  w.channelmath[2] = 3;
  w.channelscaling[0] = 0.5f;
  w.channelscaling[1] = 1.0f;
  // 0.1f is not exactly 0.1; the expected field 0.1 holds only because the writer rounds to few
  // digits.
  w.channelscaling[2] = 0.1f;
  w.channelscaling[3] = 2.0f;
  w.sequencenumber = 7;
  w.segmentnumber = 1;
  w.blocknumber = 2;
  // Larger than 32 bits can hold, so a narrowed count would show in the line.
  w.totalsamples = 5000000000ULL;
  w.datatransfermode = 1;
  w.blockmarker = 1;
  w.flags = 4;
  w.sampleFormat = format;
  if (format == 0) w.wave16 = {-32768, 32767};
  // The minimum is written as a difference because 2147483648 does not fit an int before the minus
  // sign is applied.
  if (format == 1) w.wave32 = {-2147483647 - 1, 70000};
  return w;
}

// Ends at size without a separator; the cases append one empty field for each sample, so two
// samples add "; ; ".
const char* const kFullScopeHeader =
    "chunk; timestamp; dt; channelinput_0; channelinput_1; channelinput_2; channelinput_3; triggerenable; "
    "triggerinput; channelbwlimit_0; channelbwlimit_1; channelbwlimit_2; channelbwlimit_3; channelmath_0; "
    "channelmath_1; channelmath_2; channelmath_3; channelscaling_0; channelscaling_1; channelscaling_2; "
    "channelscaling_3; sequencenumber; segmentnumber; blocknumber; totalsamples; datatransfermode; blockmarker; "
    "flags; sampleFormat; size";
// Stops after flags with a trailing separator, so each case adds its own format, count and
// samples, such as "0; 2; -32768; 32767".
const char* const kFullScopeFields =
    "0; 100; 2.5e-09; 1; 0; 0; 9; 1; 2; 0; 1; 0; 0; 0; 0; 3; 0; 0.5; 1; 0.1; 2; 7; 1; 2; 5000000000; 1; 1; 4; ";

// The lines are a function and not a string, so the files are written while the test runs and not
// during static initialization.
struct LineCase {
  const char* name;
  std::function<std::string()> lines;
  std::string expected;
};

const LineCase kLineCases[] = {
    {"demodulator, the %.6g and %.14g forms", [] { return linesOf(demodExample()); }, kDemodLines},
    {"auxiliary inputs, NaN and minus infinity",
     [] {
       return linesOf(vqAuxInSample{5, kNaN, -std::numeric_limits<double>::infinity()});
     },
     "chunk; timestamp; ch0; ch1\n0; 5; nan; -inf\n"},
    {"digital I/O, unsigned 32-bit maximum",
     [] {
       return linesOf(vqDioSample{7, 4294967295u});
     },
     "chunk; timestamp; bits\n0; 7; 4294967295\n"},
    {"double, exponent form and infinity",
     [] {
       // Two calls give two files, hence the header twice in the expected text. 1234567 has seven
       // digits, one more than the short form keeps, and so turns into 1.23457e+06.
       return linesOf(CoreDouble{18446744073709551615ULL, 1234567.0}) +
              linesOf(CoreDouble{1, std::numeric_limits<double>::infinity()});
     },
     "chunk; timestamp; value\n0; 18446744073709551615; 1.23457e+06\n"
     "chunk; timestamp; value\n0; 1; inf\n"},
    {"integer, minus one and the 64-bit minimum",
     [] {
       return linesOf(CoreInteger{9, -1}) + linesOf(CoreInteger{9, std::numeric_limits<std::int64_t>::min()});
     },
     "chunk; timestamp; value\n0; 9; -1\nchunk; timestamp; value\n0; 9; -9223372036854775808\n"},
    {"unsigned 64-bit value", [] { return linesOf(std::uint64_t(18446744073709551615ULL)); },
     "chunk; value\n0; 18446744073709551615\n"},
    {"string", [] { return linesOf(std::string("hello world")); }, "chunk; value\n0; hello world\n"},
    {"tree change",
     [] {
       return linesOf(vqTreeChanged{3, 2, "/dev1/demods"});
     },
     "chunk; timestamp; action; name\n0; 3; 2; /dev1/demods\n"},
    {"asynchronous reply, signed result code",
     [] {
       // The result code is printed as a signed 32-bit number, so 0xFFFFFFFF reads -1, while the
       // command 65535 stays positive.
       return linesOf(CoreAsyncReply{1, 2, 65535, 0xFFFFFFFFu, 4});
     },
     "chunk; timestamp; sampletimestamp; command; resultcode; tag\n0; 1; 2; 65535; -1; 4\n"},
    {"wave property",
     [] {
       // The record takes its name before its id, but the columns put the id first: 2, then w.
       return linesOf(vqWaveProperty{1, "w", 2, 3, 4, 5});
     },
     "chunk; timestamp; id; name; status; groupindex; color\n0; 1; 2; w; 3; 4; 5\n"},
    {"cluster: the header has one empty field per value",
     [] {
       vqAnyCluster c;
       c.timeStamp = 10;
       c.elements["a"] = {1, 2.5};
       return linesOf(c);
     },
     "chunk; timestamp; size; fieldname; ; \n0; 10; 2; a; 1; 2.5\n"},
    {"cluster without entries writes nothing", [] { return linesOf(vqAnyCluster{}); }, ""},
    {"legacy scope wave",
     [] {
       // With recordFormat false a scope wave gets the short header, which has one column each for
       // channel, trigger and bandwidth limit where the full form has four channels.
       vqScopeWave w;
       w.timestamp = 100;
       w.dt = 1e-6;
       w.channelinput[0] = 1;
       w.triggerinput = 2;
       w.channelbwlimit[0] = 1;
       w.wave16 = {-1, 32767};
       return linesOf(w, false);
     },
     "chunk; timestamp; dt; scopechannel; triggerchannel; bwlimit; size; ; \n0; 100; 1e-06; 1; 2; 1; 2; -1; 32767\n"},
    {"full scope wave, 16-bit samples", [] { return linesOf(fullScope(0)); },
     std::string(kFullScopeHeader) + "; ; \n" + kFullScopeFields + "0; 2; -32768; 32767\n"},
    {"full scope wave, 32-bit samples", [] { return linesOf(fullScope(1)); },
     std::string(kFullScopeHeader) + "; ; \n" + kFullScopeFields + "1; 2; -2147483648; 70000\n"},
    {"pulse-width histogram",
     [] {
       // A histogram takes one line of scalars and then four lines that turn the bins on their
       // side: each names a field and lists it over all bins, so x gives 1 and 4. The third column
       // of these lines is the bin count.
       vqPwaWave w;
       w.timestamp = 4;
       w.samplecount = 99;
       w.frequency = 1000;
       w.harmonic = 2;
       w.inputselect = 1;
       w.oscselect = 3;
       w.mode = 1;
       w.type = 2;
       w.overflow = 0;
       w.commensurable = 1;
       w.bins = {vqPwaSample{0.5, 1, 2, 3}, vqPwaSample{1.5, 4, 5, 6}};
       return linesOf(w);
     },
     "chunk; timestamp; samplecount; frequency; harmonic; inputselect; oscselect; mode; type; overflow; "
     "commensurable\n"
     "0; 4; 99; 1000; 2; 1; 3; 1; 2; 0; 1\n0; 4; 2; binphase; 0.5; 1.5\n0; 4; 2; x; 1; 4\n0; 4; 2; y; 2; 5\n"
     "0; 4; 2; countbin; 3; 6\n"},
};

TEST(CSVLines, EveryKindWritesItsHeaderAndDataLine) {
  for (const LineCase& c : kLineCases) EXPECT_EQ(c.expected, c.lines()) << c.name;
}

// The header loses its sample columns and the data line stops after the format 2, without a size.
// Header and data line each log the error, which makes two entries for one record.
TEST(CSVLines, UnknownScopeSampleFormatEndsBothLinesAndLogsEach) {
  test::LogRecorder log;
  EXPECT_EQ(std::string(kFullScopeHeader) + "\n" + kFullScopeFields + "2; \n", linesOf(fullScope(2)));
  EXPECT_EQ(2u, log.count(logging::error, "Unknown scope sample format in CSVFile."));
}

// Decimal comma and digit grouping, in C++ streams and in printf.
struct CommaNumbers : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The character with value 3, not the digit: groups of three, so 1234 prints as 1.234.
  std::string do_grouping() const override { return "\3"; }
};

// Changes process-wide state for as long as it lives, so a stream that should use the commas must
// be built after it. The directory member outlives the destructor body, which unsets LOCPATH
// first.
class CommaLocale {
public:
  // std::locale::global returns the locale it replaces, which is kept for the destructor. The new
  // locale owns the facet and deletes it.
  CommaLocale() : previous_i(std::locale::global(std::locale(std::locale::classic(), new CommaNumbers))) {
    // A real decimal-comma C locale, built for the test when the machine has
    // the locale sources.
    std::string output;
    // localedef can report failure over mere warnings, so a written LC_NUMERIC file counts as
    // success too.
    if (test::run("localedef -i de_DE -f UTF-8 " + dir_i.file("de_DE.UTF-8"), output) == 0 ||
        std::ifstream(dir_i.file("de_DE.UTF-8") + "/LC_NUMERIC").good()) {
      // Must be set before setlocale, which searches this directory for the name. If the locale
      // still does not load, setlocale returns null and cLocale stays false.
      setenv("LOCPATH", dir_i.path().c_str(), 1);
      cLocale_i = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
  }
  ~CommaLocale() {
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    std::locale::global(previous_i);
  }
  bool cLocale() const { return cLocale_i; }

private:
  TempDir dir_i;
  std::locale previous_i;
  bool cLocale_i = false;
};

TEST(CSVLines, NumbersKeepThePointAndNoGroupingUnderADecimalCommaLocale) {
  CommaLocale locale;
  // Proves first that the comma locale is in force; without this the comparison below could pass
  // without testing anything.
  std::ostringstream check;
  check << 1234.5;
  ASSERT_EQ("1.234,5", check.str());
  if (locale.cLocale()) {
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.1f", 0.5);
    EXPECT_EQ(std::string("0,5"), printed);
  } else {
    std::printf("Note: no decimal-comma C locale could be built; C++ streams only.\n");
  }
  EXPECT_EQ(kDemodLines, linesOf(demodExample()));

  // The description's counts too.
  TempDir dir;
  // 1234 samples are enough for digit grouping to show: a count written through the global locale
  // would read 1.234.
  auto node = std::make_shared<vqData<std::uint64_t>>(false);
  node->resize(1);
  node->chunks().back()->samples.assign(1234, 1);
  DAQNodeTree tree;
  tree["/dev1/count"] = node;
  CSVInterface csv("a", "d", 0, "run", "; ");
  csv.save(dir.path(), std::make_pair(tree, true));
  const std::string xml = readFile(dir.file("structure.xml"));
  EXPECT_NE(std::string::npos, xml.find("<chunk_size>1234</chunk_size>")) << xml;
  EXPECT_NE(std::string::npos, xml.find("<version>1</version>")) << xml;
}

// Texts that would break a line unquoted, read back by independent readers.
TEST(CSVLines, QuotedTextsReadBackEqual) {
  // Covers separators inside a text, quotes, line breaks, a leading blank and the empty text. Rows
  // are compared by position, so the order of writing is the order of checking.
  const std::vector<std::string> texts = {"plain",        "a; b",     "a;b",   "a,b", "say \"hi\"", "\"",
                                          "line1\nline2", "cr\rhere", "ends;", "",    " lead",      "x"};
  for (const std::string separator : {"; ", ",", ";", "\t"}) {
    TempDir dir;
    boost::property_tree::ptree description;
    CSVFile file("/dev1/strings", dir.path(), "q", description);
    file.setSeparator(separator);
    file.open();
    for (const std::string& text : texts) file.writeRecord(text, false);
    file.close();
    std::string output;
    ASSERT_EQ(0, test::run(std::string(test::kPython) + " " VQ_TEST_SCRIPTS "/check_csv.py fields " +
                               file.makeFullFilename() + " '" + separator + "'",
                           output))
        << output;
    std::istringstream rows(output);
    std::string row;
    ASSERT_TRUE(std::getline(rows, row));
    EXPECT_EQ("6368756e6b 76616c7565", row) << "header, separator '" << separator << "'";
    for (const std::string& text : texts) {
      ASSERT_TRUE(std::getline(rows, row)) << separator;
      // Splitting at blanks works because the script prints each field as hex digits, so blanks
      // and line breaks inside a text cannot split a row.
      std::istringstream fields(row);
      std::string chunk, value;
      fields >> chunk >> value;
      std::string decoded;
      // A lone "-" stands for an empty field, which blank-separated output could not show; the
      // loop is then skipped and decoded stays empty. Otherwise two hex digits give one character.
      for (std::size_t i = 0; value != "-" && i + 1 < value.size(); i += 2) {
        decoded += char(std::stoi(value.substr(i, 2), nullptr, 16));
      }
      EXPECT_EQ("30", chunk);
      EXPECT_EQ(text, decoded) << "separator '" << separator << "'";
    }
  }
}

}  // namespace
}  // namespace norvex
