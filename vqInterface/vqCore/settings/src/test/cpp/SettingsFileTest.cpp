// Device settings files: a document written here and read by Python's
// xml.etree, the format query, and files the reader refuses before parsing.
#include "ExternalReaders.hpp"
#include "ModuleParam.hpp"
#include "Settings.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <boost/property_tree/xml_parser.hpp>

#include <sstream>
#include <string>

namespace norvex {
namespace test {
namespace {

vqNodePtr doubleNode(double value) {
  CoreDouble sample;
  sample.value = value;
  return singleSampleNode(sample);
}

// Goes straight to the Boost parser, without the size and depth limits of readSettingsFile, so the
// queries are tested on their own.
SettingsTree parse(const std::string& xml) {
  SettingsTree tree;
  std::istringstream in(xml);
  boost::property_tree::read_xml(in, tree, boost::property_tree::xml_parser::trim_whitespace);
  return tree;
}

TEST(SettingsFileTest, ANewDocumentReadByXmlEtree) {
  DAQNodeTree nodes;
  // The values probe the number format: all digits of this one must survive, 1e-7 must not shrink
  // to 0, 0.1 must not grow a tail of digits, and 3 is written without a decimal point.
  nodes["/dev1234/demods/0/rate"] = doubleNode(1674.107177734375);
  nodes["/dev1234/demods/0/timeconstant"] = doubleNode(1e-7);
  nodes["/dev1234/sigins/0/range"] = doubleNode(0.1);
  nodes["/dev1234/sigouts/1/enables/3"] = doubleNode(3);
  // A node holding text has no number to save; the file shows nan for it.
  nodes["/dev1234/system/name"] = singleSampleNode(std::string("bench"), false);
  // Belongs to another device. The script counts the rate elements, and the 1 it prints shows that
  // this one was left out.
  nodes["/dev9/demods/0/rate"] = doubleNode(7);

  SettingsTree tree;
  // The element is a reference into tree, so filling it below fills the document that is written.
  // It is added after the head, which gives the order the script prints.
  SettingsTree& element = makeSettingsPtree(tree, 28929).add_child(deviceSettingsTag, SettingsTree());
  // The set sorts its entries, so the file lists the empty option, AM, MF. An element without text
  // reads as None in Python.
  deviceOptionsToPTree(element, {"MF", "AM", ""}, "KT7LI", "dev1234");
  deviceSettingsToPtree(element, nodes, "dev1234");
  TempDir dir;
  const std::string file = dir.file("settings.xml");
  ptreeToFile(tree, file);
  EXPECT_EQ(readFile(file).rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u);

  // The modification time differs with each run, so the script prints only whether it consists of
  // digits. Everything else is compared literally.
  const std::string script =
      "import sys, xml.etree.ElementTree as E\n"
      "root = E.parse(sys.argv[1]).getroot()\n"
      "print(root.tag, root.get('format'), [c.tag for c in root])\n"
      "head = root.find('head'); print(head.find('revision').text, head.find('modified').text.isdigit())\n"
      "ds = root.find('deviceSettings')\n"
      "print(ds.get('deviceType'), ds.get('deviceSerial'), [c.tag for c in ds])\n"
      "print([o.text for o in ds.find('options')])\n"
      "n = ds.find('nodes')\n"
      "for p in ('demods/ch0/rate', 'demods/ch0/timeconstant', 'sigins/ch0/range', 'sigouts/ch1/enables/ch3',"
      " 'system/name'): print(p, n.find(p).text)\n"
      "print(len(n.findall('.//rate')))\n";
  writeFile(dir.file("check.py"), script);
  std::string output;
  ASSERT_EQ(run(std::string(kPython) + " " + dir.file("check.py") + " " + file, output), 0) << output;
  EXPECT_EQ(output,
            "settings 4 ['head', 'deviceSettings']\n"
            "28929 True\n"
            "KT7LI dev1234 ['options', 'nodes']\n"
            "[None, 'AM', 'MF']\n"
            "demods/ch0/rate 1674.107177734375\n"
            "demods/ch0/timeconstant 1e-07\n"
            "sigins/ch0/range 0.1\n"
            "sigouts/ch1/enables/ch3 3\n"
            "system/name nan\n"
            "1\n")
      << "another device's node is not saved";
}

TEST(SettingsFileTest, FormatsAndWhereTheDeviceSettingsAre) {
  struct Case {
    const char* xml;
    int format;
    bool hasDeviceSettings;
  };
  // A settings element with a missing or non-numeric format counts as 1, and a document with
  // another root as 0. The last case has format 0 and still yields its section, since
  // deviceSettings is also found at the top of the document.
  const Case cases[] = {
      {"", 1, false},
      {"<ui><tab/></ui>", 0, false},
      {"<settings format=\"4\"><deviceSettings/></settings>", 4, true},
      {"<settings><head/></settings>", 1, false},
      {"<settings format=\"four\"/>", 1, false},
      {"<deviceSettings deviceSerial=\"dev1\"/>", 0, true},
  };
  for (const Case& c : cases) {
    const SettingsTree tree = std::string(c.xml).empty() ? SettingsTree() : parse(c.xml);
    EXPECT_EQ(getSettingsFormat(tree), c.format) << c.xml;
    EXPECT_EQ(bool(getSettingsNodeConst(tree, deviceSettingsTag)), c.hasDeviceSettings) << c.xml;
  }
  // The device part is dropped, slashes become dots and a numeric part gets the prefix "ch".
  EXPECT_EQ(settingsKey("/dev1234/sigins/0/range", "dev1234"), "sigins.ch0.range");
  // Repeated slashes count as one.
  EXPECT_EQ(settingsKey("//dev1234//demods/7/rate", "dev1234"), "demods.ch7.rate");
}

TEST(SettingsFileTest, FilesOutsideTheLimitsOrNotXmlAreRefusedBeforeParsing) {
  TempDir dir;
  std::string deep;
  // 33 levels, one more than allowed, and all closed below, so depth is the only ground for
  // refusal.
  for (unsigned i = 0; i < kMaxSettingsDepth + 1; ++i) deep += "<a>";
  for (unsigned i = 0; i < kMaxSettingsDepth + 1; ++i) deep += "</a>";
  std::string shallow = "<settings format=\"4\"><deviceSettings><nodes>";
  // A ">" inside a quoted attribute value is legal XML and must not be taken for the end of the
  // tag. The elements are siblings, so the nesting stays at four levels.
  for (unsigned i = 0; i < 20; ++i) shallow += "<a b=\"x>y\"/>";
  shallow += "</nodes></deviceSettings></settings>";
  // The text alone fills the limit of 4194304 bytes, and the tags add 28 more.
  const std::string large = "<settings><x>" + std::string(std::size_t(kMaxSettingsFileBytes), 'v') + "</x></settings>";
  struct Case {
    const char* name;
    std::string content;
    bool taken;
  };
  // The document type case is refused even though it is well-formed XML, while the predefined
  // entities of the last case need no declaration and are taken.
  const Case cases[] = {
      {"not XML", "settings: 4\n", false},
      {"unclosed", "<settings><head>", false},
      {"too deep", deep, false},
      {"too large", large, false},
      {"document type", "<!DOCTYPE s [<!ENTITY e \"x\">]><settings>&e;</settings>", false},
      {"within the limits", shallow, true},
      {"the five entities", "<settings><v>&lt;&amp;&gt;&quot;&apos;</v></settings>", true},
  };
  for (const Case& c : cases) {
    const std::string file = dir.file("case.xml");
    writeFile(file, c.content);
    SettingsTree tree;
    // A marker to show that a refused file leaves the caller's tree untouched.
    tree.put("kept", 1);
    std::string problem;
    EXPECT_EQ(readSettingsFile(tree, file, problem), c.taken) << c.name << ": " << problem;
    if (!c.taken) {
      EXPECT_EQ(tree.get<int>("kept", 0), 1) << c.name << " leaves the tree as it was";
      EXPECT_FALSE(problem.empty()) << c.name;
    }
  }
  SettingsTree tree;
  std::string problem;
  // A path that is no regular file gives false, not an exception.
  EXPECT_FALSE(readSettingsFile(tree, dir.path(), problem)) << "a folder";
  writeFile(dir.file("e.xml"), "<settings><v>&lt;&amp;&gt;&quot;&apos;</v></settings>");
  ASSERT_TRUE(readSettingsFile(tree, dir.file("e.xml"), problem));
  EXPECT_EQ(tree.get<std::string>("settings.v"), "<&>\"'");

  // A folder that does not exist: the Part's message, nothing written.
  EXPECT_THROW(
      {
        try {
          ptreeToFile(tree, dir.file("missing/settings.xml"));
        } catch (const VQException& e) {
          // Checks the message, then throws on, so that EXPECT_THROW still sees the exception and
          // its type.
          EXPECT_STREQ(e.what(), ("Unable to write to file " + dir.file("missing/settings.xml")).c_str());
          throw;
        }
      },
      VQException);
}

}  // namespace
}  // namespace test
}  // namespace norvex
