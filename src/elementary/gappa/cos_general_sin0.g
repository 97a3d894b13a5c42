# The evaluation of CosGeneral (cos.cpp) after the reduction, for odd k (cos X = +-sin r) and j = 0: with the
# reduced argument g = |r| = gh + gl + dg (gh = |rh|, gl = +-rl), |zh + zl - sin(g)| <=
# CosGeneralError sin(g). Row 0 of the table is {0, 0, 1, 0} and a = 0, so sh = gh - 0 = gh and
# m = TwoProduct(1, sh) = (sh, 0), lo = ((0 + ((0 + (1 gl + 0 sh)) + 1 sm)) + 0 cm) = RN(gl + sm),
# y = TwoSum(0, sh) = (sh, 0): zh + zl = sh + RN(0 + lo);
# every other operation has an exact result (0 + v = v, 1 v = v, 0 v = 0 for finite v). The
# operations left are those of CosGeneral, each rounded to nearest (rnd). Run by CTest
# (elementary.gappa.cos_general_sin0).
#
# Hypotheses, from cos_reduction.g: 2^-54 <= gh <= 2^-8 (j = 0), |gl| <= 2^-51 gh and |dg| <= 2^-98 gh.

@rnd = float<ieee_64, ne>;

sh = rnd(sh_);
gl = rnd(gl_);
z = rnd(sh * sh);
pc = rnd(-0.5 + rnd(z * rnd(rnd(1/24) + rnd(z * rnd(rnd(-1/720) + rnd(z * rnd(1/40320)))))));
cm = rnd(rnd(z * pc) - rnd(sh * gl));
ps = rnd(rnd(-1/6) + rnd(z * rnd(rnd(1/120) - rnd(z * rnd(1/5040)))));
sm = rnd(rnd(sh * z) * ps);
lo = rnd(gl + sm);
zh = rnd(sh + lo);                    # FastTwoSum(sh, lo): |lo| <= sh
zl = sh + lo - zh;

# The exact values: s = sh + e, and sin s, cos s by the angle sum of sh and e, each a Taylor
# polynomial with its Lagrange remainder (tc, ts, te1, te2 = cos(xi) for |xi| <= 2^-8).
e = gl + dg;
s = sh + e;
h2 = sh * sh;
h4 = h2 * h2;
h8 = h4 * h4;
Mpc = -0.5 + h2 * (1/24 + h2 * (-1/720 + h2 * (1/40320)));
Mcm = h2 * Mpc - sh * gl;
Mps = -1/6 + h2 * (1/120 - h2 * (1/5040));
Msm = (sh * h2) * Mps;
csh = 1 + h2 * Mpc - h8 * h2 / 3628800 * tc;
snh = sh + Msm + h8 * sh / 362880 * ts;
ce = 1 - e * e / 2 * te1;
se = e - e * e * e / 6 * te2;
F = snh * ce + csh * se;

{ sh in [1b-54, 1b-8] /\ gl / sh in [-1b-51, 1b-51] /\ dg / sh in [-1b-98, 1b-98]
  /\ tc in [0.99, 1] /\ ts in [0.99, 1] /\ te1 in [0.99, 1] /\ te2 in [0.99, 1]
  -> |(zh + zl - F) / F| <= 1b-65    # the claim: CosGeneralError (cos.cpp)
  /\ |lo / sh| <= 1b-15 }

zh + zl - F -> (lo - (gl + sm)) + (sm - Msm) - (F - (sh + e + Msm)) - dg;
F - (sh + e + Msm) -> (snh - sh - Msm) + snh * (ce - 1) + (csh - 1) * se + (se - e);
se - e -> - e * e * e / 6 * te2;
ce - 1 -> - e * e / 2 * te1;
snh - sh - Msm -> h8 * sh / 362880 * ts;
csh - 1 -> h2 * Mpc - h8 * h2 / 3628800 * tc;
# Each binade of sh on its own, so that the roundings scale with it.
$ sh in (1b-53, 1b-52, 1b-51, 1b-50, 1b-49, 1b-48, 1b-47, 1b-46, 1b-45, 1b-44, 1b-43, 1b-42, 1b-41, 1b-40, 1b-39, 1b-38, 1b-37, 1b-36, 1b-35, 1b-34, 1b-33, 1b-32, 1b-31, 1b-30, 1b-29, 1b-28, 1b-27, 1b-26, 1b-25, 1b-24, 1b-23, 1b-22, 1b-21, 1b-20, 1b-19, 1b-18, 1b-17, 1b-16, 1b-15, 1b-14, 1b-13, 1b-12, 1b-11, 1b-10, 1b-9);
