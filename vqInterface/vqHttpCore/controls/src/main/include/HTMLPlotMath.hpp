#pragma once
// The plot-math panel of a figure: a table of results that the waves of the
// figure's plot publish (cursor positions, wave and cursor-area statistics,
// values at the cursors, peaks, histogram), one row per result. The user
// adds one result or all of a source for the selected signal, removes the
// selected rows, exports the table as text and asks for a link that opens
// the panel alone. Rows are page objects of their own whose cells follow
// the published paths; the panel writes only the table body. It does
// nothing until its figure binds it.

#include "HTMLObjectBase.hpp"
#include "MathNames.hpp"
#include "Pather.hpp"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace norvex {

class HTMLObjectSelect;

namespace impl {
class HTMLObjectEditModule;
}

namespace detail {

class HTMLMathRowBase;

class HTMLPlotMath : public HTMLObjectBase {
public:
  HTMLPlotMath(const std::string& id, const std::string& typeName, const std::string& parentId,
               SessionContext* context);
  ~HTMLPlotMath() override;

  void init() override {}
  void onResize(std::int64_t, std::int64_t) override {}
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  void saveSettings(boost::property_tree::ptree& tree) override;
  // A "signal" or "operation" that is no unsigned number ends the restore
  // with VQException; the rows restored before it stay.
  void loadSettings(const boost::property_tree::ptree& tree, int version) override;
  // "clearselected" with the ids of the selected rows removes them.
  void action(const CmdParser& command) override;
  void saveData(std::ostream& out, std::string& extension, std::string& name) override;

  // Binds the panel's parameters below the figure's tab id.
  void bindFigure(const std::string& tabId);
  void addRow(MathSource source, std::uint64_t operation, const std::string& wavePath);
  void removeRows(const std::vector<std::string>& ids);

  void onChangeSignalSel(const std::string& path);
  void onChangeAddBtn(const std::string& path);
  void onChangeAddAllBtn(const std::string& path);
  void onSetNetLink(const std::string& path);

  const std::string& tabId() const { return tabId_i; }
  const std::vector<std::shared_ptr<HTMLMathRowBase>>& rows() const { return rows_i; }
  // The link that opens the panel alone; empty when the session has no
  // web server port or no access token to put in it.
  std::string netLink() const;

protected:
  bool bound() const { return source_i != nullptr; }

  std::string tabId_i;

private:
  void writeBody(std::ostream& out, const char* type, const std::vector<std::shared_ptr<HTMLMathRowBase>>& rows);

  std::uint32_t rowCounter_i = 0;
  std::vector<std::shared_ptr<HTMLMathRowBase>> rows_i;
  std::vector<std::shared_ptr<HTMLMathRowBase>> addedRows_i;
  std::vector<std::shared_ptr<HTMLMathRowBase>> removedRows_i;
  bool rowsAdded_i = false;

  std::shared_ptr<LocalParameterInt> source_i;
  std::shared_ptr<LocalParameterInt> operation_i;
  std::shared_ptr<LocalParameterBool> add_i;
  std::shared_ptr<LocalParameterBool> addAll_i;
  std::shared_ptr<LocalParameterBool> update_i;
  std::shared_ptr<LocalParameterString> netLink_i;
  std::shared_ptr<LocalParameterString> delimiter_i;
  std::shared_ptr<LocalParameterBool> setNetLink_i;
  std::shared_ptr<LocalParameterString> selectedSignal_i;
  std::shared_ptr<LocalParameterBool> prefixedUnits_i;
  std::shared_ptr<LocalParameterString> serverAddress_i;
};

// One row of the panel: one result of one wave. Its cells are widgets bound
// to the paths the plot publishes the result under; changing the row's
// operation moves those bindings.
class HTMLMathRowBase : public HTMLPlotMath {
public:
  HTMLMathRowBase(const std::string& id, const std::string& tabId, SessionContext* context, MathSource source,
                  std::uint64_t operation, const std::string& wavePath);
  ~HTMLMathRowBase() override;

  void init() override;
  void write(ResponseChunk&, ResponseBuilder&) override {}
  void saveSettings(boost::property_tree::ptree& tree) override;

  void onChangeRowOperationSel(const std::string& path);
  void onChangeInputScalingUnit(const std::string& path);
  // The base path of the current result; empty, with a warning, for an
  // operation the source does not have.
  std::string nodePath() const;
  void updateNodePath();
  std::string writeRowHtml() const;
  std::string exportLine() const;
  void detachAll();

  MathSource source() const { return source_i; }
  std::uint64_t operation() const { return operation_i; }
  const std::string& currentNodePath() const { return nodePath_i; }
  const std::shared_ptr<impl::HTMLObjectEditModule>& valueWidget() const { return value_i; }
  const std::shared_ptr<impl::HTMLObjectEditModule>& unitWidget() const { return unit_i; }
  const std::shared_ptr<impl::HTMLObjectEditModule>& pointsWidget() const { return points_i; }
  const std::shared_ptr<HTMLObjectSelect>& operationSelect() const { return select_i; }

private:
  void createWidgets();
  std::string plotId() const { return tabId_i + "p0"; }
  // The label of the select option of the row's operation, or empty.
  std::string operationLabel() const;
  // Moves `object` from old + suffix to new + suffix.
  static void rebind(SubscriberBase& object, const std::string& from, const std::string& to);
  // The raw text of `path` when its "/value" sibling has a listener.
  void copyRaw(LocalParameterString& parameter, const std::string& path);

  MathSource source_i;
  std::uint64_t operation_i;
  std::string wavePath_i;
  std::string nodePath_i;
  // Made with an operation its select does not offer: the first run of
  // the operation handler is the path's first publication, not a choice.
  bool awaitingChoice_i = false;

  std::shared_ptr<HTMLObjectSelect> select_i;
  std::shared_ptr<impl::HTMLObjectEditModule> value_i;
  std::shared_ptr<impl::HTMLObjectEditModule> unit_i;
  std::shared_ptr<impl::HTMLObjectEditModule> points_i;
  std::shared_ptr<impl::HTMLObjectEditModule> description_i;
  std::shared_ptr<impl::HTMLObjectEditModule> waveName_i;

  std::shared_ptr<LocalParameterInt> rowOperation_i;
  std::shared_ptr<LocalParameterBool> rowUpdate_i;
  std::shared_ptr<LocalParameterString> rowDelimiter_i;
  std::shared_ptr<LocalParameterString> rawValue_i;
  std::shared_ptr<LocalParameterString> rawUnit_i;
  std::shared_ptr<LocalParameterInt> pointsParameter_i;
  std::shared_ptr<LocalParameterString> descriptionParameter_i;
  std::shared_ptr<LocalParameterString> node_i;
  std::shared_ptr<LocalParameterBool> unitChange_i;
};

}  // namespace detail
}  // namespace norvex
