#pragma once
// Page objects from the page description: the walk over an XHTML file of the
// resource folder that expands includes, drops what is not meant for the
// device type, creates one page object per element with an id and annotates
// the elements for the browser. The backing classes form a table: this layer
// fills the rows of its own classes, and a layer above installs the full
// table, the way the client core installs its module table.

#include "HTMLObjectBase.hpp"

#include <boost/property_tree/ptree.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

class ConfigRule;

// What a backing class is built from.
struct PageObjectArgs {
  const std::string& id;
  const std::string& valueFormat;
  const std::string& eventHandler;
  SessionContext* context;
  const ConfigRule& rule;
  const std::vector<std::string>& paths;
};

using PageObjectMaker = std::function<std::shared_ptr<HTMLObjectBase>(const PageObjectArgs&)>;
using PageObjectMakers = std::map<std::string, PageObjectMaker>;

// The rows of this layer's classes ("HTMLObjectDiv").
const PageObjectMakers& widgetObjectMakers();
// The table the walk uses from now on; `table` must outlive every walk.
// Until one is installed the walk uses this layer's rows.
void installPageObjectMakers(const PageObjectMakers& table);
// The table the walk uses while none was installed with
// installPageObjectMakers: sessions set the shipped table this way, so that a
// table a test program installs keeps precedence.
void installDefaultPageObjectMakers(const PageObjectMakers& table);
const PageObjectMakers& pageObjectMakers();

// Creates the page objects of `tree` below `owner` and calls
// onChildrenConstructed on all of them, descendants first. `contextString`
// goes into the data-vqparent attribute of top-level elements with a path.
void createChildrenFromXml(HTMLObjectBase& owner, boost::property_tree::ptree& tree, const std::string& contextString);
void createFromChildElements(HTMLObjectBase& owner, boost::property_tree::ptree& element,
                             const std::string& contextString, const std::shared_ptr<HTMLObjectBase>& parent);
void createFromElement(HTMLObjectBase& owner, const std::string& tagName, boost::property_tree::ptree& element,
                       const std::string& contextString, std::shared_ptr<HTMLObjectBase>& parent);

// The object of the rule's backing class (an edit field without one) added
// below `parent`; empty for the "[placeholder]" class. VQAPIException
// "Illegal backingClass" for a name the table lacks.
std::shared_ptr<HTMLObjectBase> createChild(HTMLObjectBase& parent, const std::string& id,
                                            const std::string& valueFormat, const std::vector<std::string>& paths,
                                            const ConfigRule& rule, std::size_t index);

// Reads the page file of the resource folder, expands `macros` and the
// localised texts, creates the file's objects below `owner` and gives back
// the markup for the browser (without XML declaration). The XML reader's
// error for a missing or broken file, before anything is created.
std::string loadPageDescription(HTMLObjectBase& owner, const std::string& file,
                                const std::map<std::string, std::string>& macros, const std::string& contextString);

// The file of the resource folder (the configuration's folder where the
// session has no server properties).
std::string resourceFile(const SessionContext& context, const std::string& name);

// The display form of a full node path from the signal property texts;
// VQException "Only full paths supported" for one not starting with "/".
std::string pathToReadable(SessionContext& context, const std::string& path);

}  // namespace norvex
