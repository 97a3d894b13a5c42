# The argument reduction of CosGeneral (cos.cpp): X = |x| = k pi/2 + r with rh + rl within
# 2^-99 |r| of r, |rl| <= 2^-51 |rh| and |r| <= pi/4 (1 + 2^-50), for every double X of
# [0.78, 4.5]. Below 0.78, k = 0 and every step is exact without this (t = X - 0 HalfPi1 = X,
# ab = (X, 0), r = (X, 0)). The operations are those of CosGeneral, line for line, each rounded to
# nearest (rnd); the error-free transformations are written as their exact results. Run by CTest
# (elementary.gappa.cos_reduction).
#
# Hypotheses, each checked by make_tables.py when it writes tables.h: HalfPi1 + HalfPi2 + HalfPi3
# is within 2^-159 of pi/2; no double of the domain lies nearer than 2^-54 to pi/2 or pi (the
# reduced argument of k = 3 is at least 0.2 in magnitude), so |r| >= 2^-54.

@rnd = float<ieee_64, ne>;

X = rnd(X_);
TwoOverPi = 0x1.45f306dc9c883p-1;
HalfPi1 = 0x1.921fb54442d18p+0;
HalfPi2 = 0x1.1a62633145c08p-54;
HalfPi3 = -0x1.1f1976b7ed8fcp-106;
Shifter = 0x1.8p52;

y0 = rnd(X * TwoOverPi);
ks = rnd(y0 + Shifter);
kd = rnd(ks - Shifter);                    # RoundToInteger: k in 0..3
t = rnd(X - rnd(kd * HalfPi1));            # exact (goal)
kc2 = rnd(kd * HalfPi2);
c2 = -kc2;
abh = rnd(t + c2);                         # ab = TwoSum(t, -(k HalfPi2)): exact
abl = t + c2 - abh;
kc3 = rnd(kd * HalfPi3);
c3 = rnd(abl - kc3);
rh = rnd(abh + c3);                        # r = FastTwoSum(ab.hi, c3): |c3| < |ab.hi| (goal)
rl = abh + c3 - rh;

# The exact reduced argument, with PI2 = pi/2.
r = X - kd * PI2;

{ X in [0.78, 4.5] /\ HalfPi1 + HalfPi2 + HalfPi3 - PI2 in [-1b-159, 1b-159] /\ |r| in [1b-54, 1]
  # The claim: what cos_general_*.g take as hypotheses.
  -> |(rh + rl - r) / r| <= 1b-99    # the claim
  /\ |r| <= 0x1.921fb54442d20p-1 /\ |c3 / (abh + c3)| <= 1b-49
     /\ t - (X - kd * HalfPi1) in [0, 0] /\ kd in [0, 3] /\ |rl / rh| <= 1b-51 }

y0 - kd -> (y0 + Shifter - ks) + ((ks - Shifter) - kd);
r -> (X * (TwoOverPi + (1 / PI2 - TwoOverPi)) - kd) * PI2;
X - kd * HalfPi1 -> r + kd * (PI2 - HalfPi1);
rh + rl - r -> (t - (X - kd * HalfPi1)) + (kd * HalfPi2 - kc2) + (c3 - (abl - kc3)) + (kd * HalfPi3 - kc3) - kd * (HalfPi1 + HalfPi2 + HalfPi3 - PI2);

abh + c3 -> r + (rh + rl - r);
t + c2 -> r + ((t - (X - kd * HalfPi1)) + (kd * HalfPi2 - kc2) - kd * (HalfPi1 + HalfPi2 - PI2));
rl / rh -> (rl / (abh + c3)) / (rh / (abh + c3));
rh / (abh + c3) -> 1 + (rh - (abh + c3)) / (abh + c3);
# Each binade of |r| on its own, so that the roundings scale with r.
$ r in (-1b-1, -1b-2, -1b-3, -1b-4, -1b-5, -1b-6, -1b-7, -1b-8, -1b-9, -1b-10, -1b-11, -1b-12, -1b-13, -1b-14, -1b-15, -1b-16, -1b-17, -1b-18, -1b-19, -1b-20, -1b-21, -1b-22, -1b-23, -1b-24, -1b-25, -1b-26, -1b-27, -1b-28, -1b-29, -1b-30, -1b-31, -1b-32, -1b-33, -1b-34, -1b-35, -1b-36, -1b-37, -1b-38, -1b-39, -1b-40, -1b-41, -1b-42, -1b-43, -1b-44, -1b-45, -1b-46, -1b-47, -1b-48, -1b-49, -1b-50, -1b-51, -1b-52, -1b-53, 1b-53, 1b-52, 1b-51, 1b-50, 1b-49, 1b-48, 1b-47, 1b-46, 1b-45, 1b-44, 1b-43, 1b-42, 1b-41, 1b-40, 1b-39, 1b-38, 1b-37, 1b-36, 1b-35, 1b-34, 1b-33, 1b-32, 1b-31, 1b-30, 1b-29, 1b-28, 1b-27, 1b-26, 1b-25, 1b-24, 1b-23, 1b-22, 1b-21, 1b-20, 1b-19, 1b-18, 1b-17, 1b-16, 1b-15, 1b-14, 1b-13, 1b-12, 1b-11, 1b-10, 1b-9, 1b-8, 1b-7, 1b-6, 1b-5, 1b-4, 1b-3, 1b-2, 1b-1);
