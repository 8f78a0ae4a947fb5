/*
 * Turns a width into a 0 or 1 for each tab column, so that narrower rows of the page show fewer
 * columns. Each group of columns has its own threshold table, and the groups are looked up
 * independently with the same width. The results go into local parameters that the constructor
 * creates with start values and bind ties to their /local paths. The start values stand until fit
 * first runs.
 */
#include "TabColumns.hpp"

#include "PartBinding.hpp"
#include "Subscriber.hpp"

namespace norvex {
namespace detail {

namespace {

struct ColumnStep {
  std::int64_t from;  // the least width W of the row
  // Tables with fewer than five columns leave the remaining entries zero, so an index must stay
  // below 5 and match the column order named above its table.
  int values[5];
};

// Rows from the widest down; the first whose `from` W reaches applies.
int columnValue(const ColumnStep* rows, std::size_t count, std::int64_t width, std::size_t column) {
  for (std::size_t i = 0; i < count; ++i) {
    // The first match wins, so thresholds must descend: with a smaller one in front, the wider
    // rows after it would never be reached.
    if (width >= rows[i].from) return rows[i].values[column];
  }
  // Narrower than the last threshold, so the whole group is off: at 1131 no signal column remains.
  return 0;
}

// trigcol, phasecol, sigincol, sigoutcol, outampcol
const ColumnStep kSignalColumns[] = {{1713, {1, 1, 1, 1, 1}},
                                     {1581, {0, 1, 1, 1, 1}},
                                     {1506, {0, 0, 1, 1, 1}},
                                     {1329, {0, 0, 1, 1, 0}},
                                     {1132, {0, 0, 0, 1, 0}}};
// devmoncol, devstatcol
const ColumnStep kMonitorColumns[] = {{1312, {1, 1}}, {990, {0, 1}}};
// auxoutprogcol, auxoutlimitscol, auxfeedbacks
const ColumnStep kAuxColumns[] = {{1905, {1, 1, 1}}, {1778, {1, 0, 1}}, {1188, {1, 0, 0}}};
// cfgsessioncol, modgencol, modphasecol
const ColumnStep kConfigColumns[] = {{1163, {1, 1, 1}}, {957, {0, 1, 1}}, {883, {0, 1, 0}}};

// N is deduced from the array, so a table can gain or lose rows without a count to keep in step.
template <std::size_t N>
int column(const ColumnStep (&rows)[N], std::int64_t width, std::size_t index) {
  return columnValue(rows, N, width, index);
}

std::shared_ptr<LocalParameterInt> columns(SessionContext& context, std::int64_t count) {
  return std::make_shared<LocalParameterInt>(&context, count);
}

}  // namespace

TabColumns::TabColumns(SessionContext& context)
    : sigInCol_i(columns(context, 0)),
      sigOutCol_i(columns(context, 0)),
      outAmpCol_i(columns(context, 0)),
      trigCol_i(columns(context, 1)),
      phaseCol_i(columns(context, 1)),
      devMonCol_i(columns(context, 0)),
      devStatCol_i(columns(context, 0)),
      auxOutProgCol_i(columns(context, 1)),
      auxOutLimitsCol_i(columns(context, 1)),
      auxFeedbacks_i(columns(context, 1)),
      cfgSessionCol_i(columns(context, 1)),
      modGenCol_i(columns(context, 1)),
      modPhaseCol_i(columns(context, 1)) {}

void TabColumns::bind(SubscriberBase& root) {
  bindPart(sigInCol_i, "/local/sigincol", root);
  bindPart(outAmpCol_i, "/local/outampcol", root);
  bindPart(sigOutCol_i, "/local/sigoutcol", root);
  bindPart(trigCol_i, "/local/trigcol", root);
  bindPart(phaseCol_i, "/local/phasecol", root);
  bindPart(devMonCol_i, "/local/devmoncol", root);
  bindPart(devStatCol_i, "/local/devstatcol", root);
  bindPart(auxOutProgCol_i, "/local/auxoutprogcol", root);
  bindPart(auxOutLimitsCol_i, "/local/auxoutlimitscol", root);
  bindPart(auxFeedbacks_i, "/local/auxfeedbacks", root);
  bindPart(cfgSessionCol_i, "/local/cfgsessioncol", root);
  bindPart(modGenCol_i, "/local/modgencol", root);
  bindPart(modPhaseCol_i, "/local/modphasecol", root);
}

// The literal indexes follow each table's column order, so reordering a table means changing them
// here too. At width 1200 the rows 1132, 990, 1188 and 1163 apply: sigoutcol, devstatcol,
// auxoutprogcol and the three configuration columns get 1, the others 0.
void TabColumns::fit(std::int64_t width) {
  trigCol_i->setIfChanged(column(kSignalColumns, width, 0));
  phaseCol_i->setIfChanged(column(kSignalColumns, width, 1));
  sigInCol_i->setIfChanged(column(kSignalColumns, width, 2));
  sigOutCol_i->setIfChanged(column(kSignalColumns, width, 3));
  outAmpCol_i->setIfChanged(column(kSignalColumns, width, 4));
  devMonCol_i->setIfChanged(column(kMonitorColumns, width, 0));
  devStatCol_i->setIfChanged(column(kMonitorColumns, width, 1));
  auxOutProgCol_i->setIfChanged(column(kAuxColumns, width, 0));
  // The middle column drops out before the last one: at 1800 the limits get 0 while the feedbacks
  // keep 1.
  auxOutLimitsCol_i->setIfChanged(column(kAuxColumns, width, 1));
  auxFeedbacks_i->setIfChanged(column(kAuxColumns, width, 2));
  cfgSessionCol_i->setIfChanged(column(kConfigColumns, width, 0));
  modGenCol_i->setIfChanged(column(kConfigColumns, width, 1));
  modPhaseCol_i->setIfChanged(column(kConfigColumns, width, 2));
}

}  // namespace detail
}  // namespace norvex
