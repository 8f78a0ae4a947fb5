/*
 * Builds the browser reply of a fixture session that has a device, from live node values and, on
 * request, from a fixed set of sample fragments. A poll fills one node tree from the data server,
 * passes it to the path registry and then lets the root write its children into the chunks of a
 * ResponseBuilder. The chunks are split at the end into text for the reply and binary blocks. The
 * views reach the registry through one shared SessionContext, so construction and teardown follow
 * a fixed order.
 */
#include "FixturePage.hpp"

#include "DAQConnection.hpp"
#include "Escape.hpp"
#include "HTMLObjectBase.hpp"
#include "HTMLProperty.hpp"
#include "HTMLTag.hpp"

#include <boost/filesystem.hpp>

#include <fstream>
#include <sstream>

namespace norvex {
namespace test {

namespace {

// Writes the children that changed; the page itself is never rewritten.
class PageRoot : public HTMLObjectBase {
public:
  explicit PageRoot(SessionContext* context) : HTMLObjectBase("", "none", "", context) {}
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override { writeChildren(chunk, builder); }
};

// A division showing one path's value as its handler holds it.
class ValueView : public HTMLObjectBase {
public:
  ValueView(const std::string& id, const std::string& valueFormat, SessionContext* context)
      : HTMLObjectBase(id, valueFormat, "parent", context) {}
  void write(ResponseChunk& chunk, ResponseBuilder&) override {
    HTMLData data(chunk, id_i, typeName(), false);
    // Needs at least one path, since front() of an empty list is undefined. Both addChild calls
    // for views in this class pass exactly one.
    chunk << escapeXmlText(context_i->paths_i.getString(paths().front()));
  }
};

// A 1x1 GIF for the inline image.
const char kPixelLink[] = "data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==";

// The markup goes out as it is, so callers escape any text they put into it. writeText below
// escapes for them and takes raw text.
void writeXhtml(ResponseBuilder& builder, const std::string& id, const std::string& type, const std::string& markup) {
  ResponseChunk& chunk = builder.createResponseChunk();
  HTMLData data(chunk, id, type, true);
  chunk << markup;
}

void writeText(ResponseBuilder& builder, const std::string& id, const std::string& type, const std::string& text) {
  ResponseChunk& chunk = builder.createResponseChunk();
  HTMLData data(chunk, id, type, false);
  chunk << escapeXmlText(text);
}

// One fragment of every type, each carrying `text` where the type has text.
void writeEveryType(ResponseBuilder& builder, const std::string& text) {
  std::ostringstream division;
  {
    // The inner scope ends the tag object before division.str() is read, so the string is taken
    // only once the element is finished.
    HTMLDiv div(division, "rreplace");
    div.writeAttribute("title", text);
    div.write();
    division << escapeXmlText(text);
  }
  writeXhtml(builder, "rreplace", "replace", division.str());
  {
    ResponseChunk& chunk = builder.createResponseChunk();
    SVGData plot(chunk, "rplot", "replace", false);
    chunk << "<text x=\"5\" y=\"15\">" << escapeXmlText(text) << "</text>\n";
  }
  {
    ResponseChunk& chunk = builder.createResponseChunk();
    // These properties are temporaries, so no earlier value is carried from one poll to the next.
    HTMLPropertyAttribute("rattr", "attribute", "title", text).writeIfChanged(chunk);
    HTMLPropertyHide("rattr", "attribute", false).writeIfChanged(chunk);
    HTMLProperty<long>("rinput", "readonly", 1).writeIfChanged(chunk);
  }
  writeText(builder, "rtext", "text_content", text);
  {
    ResponseChunk& chunk = builder.createResponseChunk();
    ImageData image(chunk, "rimagei");
    chunk << "<image width=\"1\" height=\"1\" xlink:href=\"" << kPixelLink << "\"><title>" << escapeXmlText(text)
          << "</title></image>\n";
  }
  {
    ResponseChunk& chunk = builder.createResponseChunk();
    HTMLData data(chunk, "rsvg", "svg", false);
    chunk << "<div xmlns=\"" << kXhtmlNamespace << "\"><svg xmlns=\"" << kSvgNamespace
          << "\" width=\"50\" height=\"20\"><text x=\"1\" y=\"15\">" << escapeXmlText(text) << "</text></svg></div>";
  }
  writeText(builder, "rtabs", "int", "2");
  // An edit field of integer values writes the same type word as a tab set.
  writeText(builder, "rinteger", "int", "42");
  // The text is encoded twice: jsonQuote makes it a JSON string, then writeText escapes the whole
  // object for XML. It serves as the option's key as well as its label.
  writeText(builder, "rselect", "selectoptions",
            "{\"options\":[{\"a\":{\"label\":\"first\",\"selected\":0}},{" + jsonQuote(text) +
                ":{\"label\":" + jsonQuote(text) + ",\"selected\":1,\"disabled\":true}}]}\n");
  writeText(builder, "rselect", "selectselection", "a");
  writeText(builder, "rtree", "tree",
            "{\"title\":\"\",\"isFolder\":true,\"icon\":false,\"children\":[{\"title\":" + jsonQuote(text) +
                ",\"key\":\"k1\",\"icon\":false,\"isFolder\":false}\n,{\"title\":\"f\",\"isFolder\":true,"
                "\"icon\":false,\"children\":[{\"title\":\"leaf\",\"key\":\"k2\",\"icon\":false,"
                "\"isFolder\":false}\n]}\n]}\n");
  // k2 is the key of the nested leaf in the tree just written, so this fragment has to follow that
  // one.
  writeText(builder, "rtree", "treeactivate", "k2");
  writeText(builder, "rstring", "string", text);
  // A history list: all rows, two new ones (newest first), one changed and
  // one deleted.
  const auto historyRow = [](const std::string& id, const std::string& name) {
    return "<tr id=\"" + id + "\"><td>" + escapeXmlText(name) + "</td></tr>\n";
  };
  // The full list goes first because later fragments name its rows: h2 is replaced and h1 is
  // deleted.
  writeXhtml(builder, "rhist", "historyoptions", historyRow("h2", "two") + historyRow("h1", "one"));
  writeXhtml(builder, "rhist", "newhistoryoptions", historyRow("h4", "four") + historyRow("h3", "three"));
  writeXhtml(builder, "rhist", "replacehistoryoptions", historyRow("h2", text));
  writeText(builder, "rhist", "deletehistoryoptions", "{\"deletedOptions\": [ \"h1\" ] }\n");
  // The removal comes before the append because both name rrow2; in the other order it would name
  // the new row too.
  writeText(builder, "rlist", "remove", "rrow1 rrow2");
  std::ostringstream row;
  {
    HTMLLi li(row, "rrow2");
    li.write();
    row << escapeXmlText(text);
  }
  writeXhtml(builder, "rlist", "append", row.str());
  writeText(builder, "rvalue", "string", text);

  // The raster: a canvas made by a replacement, its pixels as a binary block;
  // without a WebSocket the same picture inline.
  if (!builder.binaryAllowed()) return;
  // The replacement brings in the canvas rcanvasc that the binary block addresses. Code from here
  // on runs only when binary blocks are allowed, so fragments meant for every reply belong above
  // the return.
  writeXhtml(builder, "rcanvas", "replace",
             "<div id=\"rcanvas\"><canvas id=\"rcanvasc\" width=\"2\" height=\"1\"></canvas></div>");
  ResponseChunk& block = builder.createResponseChunkBinary();
  writeBinaryBlockHead(block, "rcanvasc");
  const unsigned char pixels[] = {255, 0, 0, 255, 0, 0, 255, 255};
  // The length is given explicitly because the data contains zero bytes, at which a C string would
  // end.
  block.write(reinterpret_cast<const char*>(pixels), sizeof pixels);
}

}  // namespace

std::string FixturePage::prepareFolder(const std::string& folder) {
  boost::filesystem::create_directories(folder);
  // Each temporary stream closes at the end of its statement, so both files are complete before
  // the function returns.
  std::ofstream(folder + "/vqHttpConfig.xml") << "<config><themes/></config>";
  std::ofstream(folder + "/vqSignalProps.xml") << "<signalProps/>";
  return folder;
}

// Members are initialised in the order the class declares them. folder_i comes first, so
// prepareFolder has written the configuration files before config_i and signalProps_i are built
// from that folder. context_i follows the members it is given, and root_i comes last.
FixturePage::FixturePage(DAQConnection& connection, exception::ExceptionCarrier& carrier, const std::string& folder,
                         const std::string& nodePath)
    : folder_i(prepareFolder(folder)),
      connection_i(connection),
      config_i(folder_i),
      signalProps_i(folder_i + "/vqSignalProps.xml"),
      modules_i(carrier, &connection, nullptr, "fixture"),
      paths_i(connection, nullptr, modules_i),
      context_i(connection, carrier, device_i, config_i, signalProps_i, ids_i, paths_i, pollTree_i, display_i,
                streaming_i, modules_i, nullptr, localization_i, delayed_i),
      root_i(std::make_shared<PageRoot>(&context_i)) {
  root_i->addChild(std::make_shared<ValueView>("freq", "double", &context_i), {nodePath});
}

FixturePage::~FixturePage() {
  // Subscriptions end while the registry and the connection still exist, and the views go before
  // the context they point to.
  root_i->deactivateSubscriptions();
  root_i.reset();
  boost::system::error_code ec;
  // The error_code overload reports a failed removal without throwing, which a destructor must not
  // do.
  boost::filesystem::remove_all(folder_i, ec);
}

void FixturePage::poll(std::ostream& reply, BinaryResponse_t& blocks, const std::string* text) {
  // The order matters: the tree is filled, the registry takes it in, and only then do the views
  // write. Writing earlier would show the values of the previous poll.
  connection_i.poll(0.02, 5, pollTree_i, 0, 1);
  paths_i.update(pollTree_i);
  ResponseBuilder builder(blocks != nullptr);
  root_i->writeUpdate(builder.createResponseChunk(), builder);
  if (text != nullptr) writeEveryType(builder, *text);
  for (const auto& chunk : builder.chunks()) {
    if (!chunk->binary()) {
      reply << chunk->str();
      continue;
    }
    // The named string gives both iterators the same buffer to run over.
    const std::string bytes = chunk->str();
    blocks->emplace_back(bytes.begin(), bytes.end());
  }
}

void FixturePage::addView(const std::string& id, const std::string& valueFormat, const std::string& path) {
  root_i->addChild(std::make_shared<ValueView>(id, valueFormat, &context_i), {path});
}

bool FixturePage::set(const std::string& path, const std::string& value) {
  // Returning false leaves the value unset, and FixtureSession::setValue then writes the node
  // through the connection instead.
  if (!paths_i.findHandler(path)) return false;
  paths_i.set(path, value);
  return true;
}

}  // namespace test
}  // namespace norvex
