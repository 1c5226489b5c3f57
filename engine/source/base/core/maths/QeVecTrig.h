// Four-wide trigonometry: each call works on the four lanes of a vector at once.
// Sine and cosine reduce by one single-precision 2 pi step, so keep |x| well below 2^23 x 2 pi
// (beyond that the reduced angle leaves [-pi, pi] and the series overflows).
#pragma once
#include "base/core/maths/QeVector.h"

namespace qevo {

QeVector4 qeVecSin(const QeVector4& v);
QeVector4 qeVecCos(const QeVector4& v);
// Both from one reduction.
void qeVecSinCos(const QeVector4& v, QeVector4* outSin, QeVector4* outCos);
// Lanes outside [-1, 1] give NaN; acos(1) = 0, acos(-1) = pi within 5e-7.
QeVector4 qeVecAcos(const QeVector4& v);
// Odd: the sign of each lane is restored last (atan(-0) = -0); |x| >= 2^126 gives +-pi/2.
QeVector4 qeVecAtan(const QeVector4& v);
// atan2 per lane; every sign follows y, -0 in x counts as negative, NaN in either lane gives NaN.
QeVector4 qeVecAtan2(const QeVector4& y, const QeVector4& x);

} // namespace qevo
