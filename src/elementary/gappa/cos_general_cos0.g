# The evaluation of CosGeneral (cos.cpp) after the reduction, for even k (cos X = +-cos r) and j = 0: with the
# reduced argument g = |r| = gh + gl + dg (gh = |rh|, gl = +-rl), |zh + zl - cos(g)| <=
# CosGeneralError cos(g). Row 0 of the table is {0, 0, 1, 0} and a = 0, so sh = gh - 0 = gh and
# lo = ((0 - ((0 + (0 gl + 0 sh)) + 0 sm)) + 1 cm) = cm, y = TwoSum(1, -0) = (1, 0): zh + zl = 1 + RN(0 + cm);
# every other operation has an exact result (0 + v = v, 1 v = v, 0 v = 0 for finite v). The
# operations left are those of CosGeneral, each rounded to nearest (rnd). Run by CTest
# (elementary.gappa.cos_general_cos0).
#
# Hypotheses, from cos_reduction.g: gh <= 2^-8 (j = 0), |gl| <= 2^-51 gh <= 2^-59 and |dg| <= 2^-98 gh <= 2^-106.

@rnd = float<ieee_64, ne>;

sh = rnd(sh_);
gl = rnd(gl_);
z = rnd(sh * sh);
pc = rnd(-0.5 + rnd(z * rnd(rnd(1/24) + rnd(z * rnd(rnd(-1/720) + rnd(z * rnd(1/40320)))))));
cm = rnd(rnd(z * pc) - rnd(sh * gl));
zh = rnd(1 + cm);                     # FastTwoSum(1, cm): |cm| < 1
zl = 1 + cm - zh;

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
F = csh * ce - snh * se;

{ sh in [0, 1b-8] /\ |gl| <= 1b-59 /\ |dg| <= 1b-106
  /\ tc in [0.99, 1] /\ ts in [0.99, 1] /\ te1 in [0.99, 1] /\ te2 in [0.99, 1]
  -> |(zh + zl - F) / F| <= 1b-65    # the claim: CosGeneralError (cos.cpp)
  /\ |cm| <= 1b-16 }

zh + zl - F -> (cm - Mcm) + (Mcm - (F - 1));
Mcm - (F - 1) -> (1 - ce) * csh - (csh - 1 - h2 * Mpc) + (snh - sh) * se + sh * (se - e) + sh * (e - gl);
se - e -> - e * e * e / 6 * te2;
1 - ce -> e * e / 2 * te1;
csh - 1 - h2 * Mpc -> - h8 * h2 / 3628800 * tc;
snh - sh -> Msm + h8 * sh / 362880 * ts;
e - gl -> dg;
