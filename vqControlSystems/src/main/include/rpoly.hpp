#pragma once
// All zeros of a real polynomial by the three-stage Jenkins-Traub method for
// real coefficients. Works in fixed arrays on the stack and never throws;
// failures are logged and shown by the returned count.

namespace norvex {
namespace control {

constexpr int MAXDEGREE = 100;

// op: degree + 1 coefficients, highest power first (only read).
// degree: in, the degree (0 .. MAXDEGREE); out, the number of zeros stored,
// -1 when the degree is too large, 0 when op[0] is zero.
// zeror, zeroi: room for degree zeros; zero k is zeror[k] + i zeroi[k].
void rpoly(const double* op, int* degree, double* zeror, double* zeroi);

}  // namespace control
}  // namespace norvex
