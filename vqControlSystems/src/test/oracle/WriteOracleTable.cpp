// Writes one table of models with what this library computes for them, for
// independent readers (GNU Octave's control package, SciPy, NumPy) to check.
// Usage: WriteOracleTable <file>

#include "OracleTable.hpp"
#include "StateSpace.hpp"
#include "TransferFn.hpp"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace norvex::control;
using norvex::test::writeRow;

// Runs each model and polynomial through the library and writes the results as named rows between
// a "model" or "poly" line and an "end" line. For a model, writeModel builds one TransferFn and
// derives every later row from it: margins, frequency response, state-space form, roots and, where
// asked for, a step response. The polynomials go through roots alone. main writes the models
// first, then the fixed polynomials and the random ones, and checks the stream once at the end.
struct Model {
  std::string name;
  // Coefficients run from the highest power down: the "integrator" denominator {1, 1, 0} is s^2 +
  // s, with a pole at 0.
  vec_t num;
  vec_t den;
  // 0 marks a continuous model; writeModel picks the top of the frequency grid by it.
  double sampleTime;
  double delay;
  double stepEnd;  // 0: no step response (discrete models)
};

// Orders 1 to 3, a resonance, integrators, biproper models, delays and
// discrete models.
const std::vector<Model> kModels = {
    {"order1", {2}, {1, 1}, 0, 0, 10},
    {"order2", {3}, {1, 1.4, 1}, 0, 0, 20},
    {"order3", {2}, {1, 3, 3, 1}, 0, 0, 30},
    {"order3_mixed", {0.5, 1}, {0.2, 1.1, 1.6, 1}, 0, 0, 30},
    {"resonance", {2}, {1, 1.2, 1.2, 1}, 0, 0, 120},
    {"resonance_sharp", {0.5}, {1, 1.1, 1.1, 1}, 0, 0, 80},
    {"integrator", {2}, {1, 1, 0}, 0, 0, 10},
    {"integrator_pi", {1, 0.5}, {1, 2, 0, 0}, 0, 0, 40},
    {"biproper", {1, 2}, {1, 1}, 0, 0, 10},
    {"biproper2", {2, 3, 1}, {1, 0.5, 4}, 0, 0, 40},
    {"delay_order3", {2}, {1, 3, 3, 1}, 0, 0.3, 0},
    {"delay_order1", {5}, {1, 1}, 0, 0.05, 0},
    {"delay_long", {0.8}, {1, 2, 1}, 0, 8, 0},
    {"discrete", {0.2, 0}, {1, -1.5, 0.6}, 0.01, 0, 0},
    {"discrete_order3", {0.05, 0.1, 0.05}, {1, -2.2, 1.7, -0.45}, 1e-3, 0, 0},
    {"discrete_delay", {0.2, 0}, {1, -1.5, 0.6}, 0.01, 2, 0},
};

// Polynomials for the root finder alone.
const std::vector<std::pair<std::string, vec_t>> kPolynomials = {
    {"wilkinson10", {1, -55, 1320, -18150, 157773, -902055, 3416930, -8409500, 12753576, -10628640, 3628800}},
    {"double_root", {1, -4, 6, -4, 1}},
    {"clustered", {1, -3.0001, 3.0002, -1.0001}},
    {"complex_pairs", {1, 2, 3, 4, 5, 6, 7}},
    {"wide_scale", {1e-8, 1, 1e8, 1e12}},
    {"origin", {2, -3, 1, 0, 0}},
    {"degree20", {1, -1, 2, -3, 5, -8, 13, -21, 34, -55, 89, -144, 233, -377, 610, -987, 1597, -2584, 4181, -6765, 1}},
};

// Row by row, so a 2x2 matrix becomes m00, m01, m10, m11. The shape is lost here, which is why
// writeModel also writes ss_n.
vec_t flatten(const matrix_type& m) {
  vec_t flat;
  for (std::size_t i = 0; i < m.size1(); ++i) {
    for (std::size_t j = 0; j < m.size2(); ++j) flat.push_back(m(i, j));
  }
  return flat;
}

void writeModel(std::ostream& out, const Model& model) {
  TFProperties properties;
  properties.sampleTime = model.sampleTime;
  properties.delay = model.delay;
  const TransferFn h(model.num, model.den, properties);

  out << "model " << model.name << '\n';
  writeRow(out, "ts", vec_t{model.sampleTime});
  writeRow(out, "delay", vec_t{model.delay});
  // Written from h, not from the model, so that a reader works with the coefficients the library
  // holds after construction.
  writeRow(out, "num", h.num);
  writeRow(out, "den", h.den);
  writeRow(out, "dcgain", vec_t{dcgain(h)});
  const Margins m = margin(h);
  writeRow(out, "margin", vec_t{m.gainMargin[0], m.phaseMargin[0], m.gmFrequency[0], m.pmFrequency[0]});
  const Margins all = allmargin(h);
  writeRow(out, "all_gm", all.gainMargin);
  writeRow(out, "all_wgm", all.gmFrequency);
  writeRow(out, "all_pm", all.phaseMargin);
  writeRow(out, "all_wpm", all.pmFrequency);

  // A discrete response is meaningful up to pi / sampleTime. 3.1 stays just below it: a sample
  // time of 0.01 gives 310, where the limit is about 314.16.
  const double top = model.sampleTime == 0 ? 100 : 3.1 / model.sampleTime;
  const vec_t w = logspace(-2, std::log10(top), 60);
  const Mp response = bode(h, w, false);
  writeRow(out, "bode_w", w);
  writeRow(out, "bode_mag", response.magnitude);
  writeRow(out, "bode_phase", response.phase);

  const StateSpace ss(h);
  writeRow(out, "ss_n", vec_t{static_cast<double>(ss.a.size1())});
  writeRow(out, "ss_a", flatten(ss.a));
  writeRow(out, "ss_b", flatten(ss.b));
  writeRow(out, "ss_c", flatten(ss.c));
  writeRow(out, "ss_d", flatten(ss.d));
  writeRow(out, "roots_num", roots(h.num));
  writeRow(out, "roots_den", roots(h.den));

  // The continuous models with a delay have 0 here too and get no step rows.
  if (model.stepEnd > 0) {
    InterruptFlag interrupt{false};
    vec_t t, y;
    // Each point is a pair of time and output; splitting them gives two rows of equal length whose
    // entries belong together by index.
    for (const auto& point : integrateStateSpace(ss, 0, model.stepEnd, 248, 0, interrupt)) {
      t.push_back(point.first);
      y.push_back(point.second);
    }
    writeRow(out, "step_t", t);
    writeRow(out, "step_y", y);
  }
  out << "end\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: WriteOracleTable <file>\n";
    return 2;
  }
  // A failed open is not reported here: the stream ignores the writes that follow, and the check
  // after close catches it.
  std::ofstream out(argv[1]);
  for (const Model& model : kModels) writeModel(out, model);
  std::vector<std::pair<std::string, vec_t>> polynomials = kPolynomials;
  // Random coefficients of degrees up to 40, from a fixed seed.
  std::mt19937 generator(26);
  // The leading coefficient is drawn like the others, so these polynomials are not monic. The
  // coefficients are written beside the roots, so a reader need not repeat the draw.
  std::uniform_real_distribution<double> coefficient(-1, 1);
  for (int degree = 6; degree <= 40; degree += 2) {
    // A polynomial of degree n has n + 1 coefficients: degree 6 takes 7.
    vec_t p(static_cast<std::size_t>(degree) + 1);
    for (double& c : p) c = coefficient(generator);
    polynomials.emplace_back("random" + std::to_string(degree), p);
  }
  for (const auto& polynomial : polynomials) {
    out << "poly " << polynomial.first << '\n';
    writeRow(out, "coeffs", polynomial.second);
    writeRow(out, "roots", roots(polynomial.second));
    out << "end\n";
  }
  // Closing flushes what is still buffered, so the check has to come after it to notice a full
  // disk.
  out.close();
  if (!out) {
    std::cerr << "cannot write " << argv[1] << '\n';
    return 1;
  }
  return 0;
}
