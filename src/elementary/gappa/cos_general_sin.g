# The evaluation of CosGeneral (cos.cpp) after the reduction, for odd k (cos X = +-sin r) and j >= 1: with the reduced
# argument g = |r| = gh + gl + dg (gh = |rh|, gl = +-rl), a = j/128 and s = g - a,
# |zh + zl - sin(g)| <= CosGeneralError sin(g). The operations are those of CosGeneral,
# line for line, each rounded to nearest (rnd); the error-free transformations are written as
# their exact results. Run by CTest (elementary.gappa.cos_general_sin).
#
# Hypotheses: from cos_reduction.g, gh <= 0.7854, |gl| <= 2^-51 gh and |dg| <= 2^-98 gh (from
# |rh + rl - r| <= 2^-99 |r| and |rl| <= 2^-51 |rh|); j = round(128 gh), so |gh - a| <= 2^-8;
# the table row j holds RN(sin a), RN(sin a - RN(sin a)), RN(cos a), RN(cos a - RN(cos a))
# (make_tables.py).

@rnd = float<ieee_64, ne>;

gh = rnd(gh_);
gl = rnd(gl_);
a = fixed<-7,ne>(a_);
sh = rnd(gh - a);                     # exact (goal)
z = rnd(sh * sh);
pc = rnd(-0.5 + rnd(z * rnd(rnd(1/24) + rnd(z * rnd(rnd(-1/720) + rnd(z * rnd(1/40320)))))));
cm = rnd(rnd(z * pc) - rnd(sh * gl));
ps = rnd(rnd(-1/6) + rnd(z * rnd(rnd(1/120) - rnd(z * rnd(1/5040)))));
sm = rnd(rnd(sh * z) * ps);
# sin a and cos a: Taylor polynomials with their Lagrange remainders (t9, t10 = cos(xi),
# 0 <= xi <= a < 0.79).
a2 = a * a;
a4 = a2 * a2;
a8 = a4 * a4;
S = a - a2 * a / 6 + a4 * a / 120 - a4 * a2 * a / 5040 + a8 * a / 362880 * t9;
C = 1 - a2 / 2 + a4 / 24 - a4 * a2 / 720 + a8 / 40320 - a8 * a2 / 3628800 * t10;
# Odd k: P = S, Q = C, sigma = +1.
ph = rnd(S);
pl = rnd(S - ph);
qh = rnd(C);
ql = rnd(C - qh);
mh = rnd(qh * sh);                    # m = TwoProduct(qh, sh): exact
ml = qh * sh - mh;
lo = rnd(rnd(pl + rnd(rnd(ml + rnd(rnd(qh * gl) + rnd(ql * sh))) + rnd(qh * sm))) + rnd(ph * cm));
yh = rnd(ph + mh);                    # y = TwoSum(ph, sigma mh): exact
yl = ph + mh - yh;
w = rnd(yl + lo);
zh = rnd(yh + w);                     # FastTwoSum(y.hi, w): |w| <= |y.hi| below
zl = yh + w - zh;

# The exact values: s = sh + e, and sin s, cos s by the angle sum of sh and e, each a Taylor
# polynomial with its Lagrange remainder (tc, ts, te1, te2 = cos(xi) for |xi| <= 2^-8).
e = gl + dg + (gh - a - sh);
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
CS = csh * ce - snh * se;
SN = snh * ce + csh * se;
F = S * CS + C * SN;
Mlo = pl + ((ml + (qh * gl + ql * sh)) + qh * Msm) + ph * Mcm;

{ a in [1b-7, 101b-7] /\ gh - a in [-1b-8, 1b-8] /\ gh in [1b-8, 0.7854]
  /\ gl / gh in [-1b-51, 1b-51] /\ dg / gh in [-1b-98, 1b-98] /\ t9 in [0.7, 1] /\ t10 in [0.7, 1]
  /\ tc in [0.99, 1] /\ ts in [0.99, 1] /\ te1 in [0.99, 1] /\ te2 in [0.99, 1]
  -> |(zh + zl - F) / F| <= 1b-65    # the claim: CosGeneralError (cos.cpp)
  /\ sh - (gh - a) in [0, 0] /\ yh in [0.003, 1] /\ |w| <= 1b-16 }

# zh + zl = (ph + pl) + (qh + ql) sh + qh gl + qh Msm + ph Mcm + (lo - Mlo) + (w - yl - lo).
zh + zl - F -> (ph + pl - S) + (qh + ql - C) * sh - C * (SN - s - Msm) + (qh - C) * Msm - C * dg - C * (gh - a - sh)
               + (qh - C) * gl + (ph - S) * Mcm + S * (Mcm - (CS - 1)) + (lo - Mlo) + (w - (yl + lo));
Mcm - (CS - 1) -> (1 - ce) * csh - (csh - 1 - h2 * Mpc) + (snh - sh) * se + sh * (se - e) + sh * (e - gl);
SN - s - Msm -> (snh - sh - Msm) + snh * (ce - 1) + (csh - 1) * se + (se - e);
ph + pl - S -> pl - (S - ph);
qh + ql - C -> ql - (C - qh);
e - gl -> dg + (gh - a - sh);
se - e -> - e * e * e / 6 * te2;
ce - 1 -> - e * e / 2 * te1;
1 - ce -> e * e / 2 * te1;
csh - 1 - h2 * Mpc -> - h8 * h2 / 3628800 * tc;
snh - sh - Msm -> h8 * sh / 362880 * ts;
snh - sh -> Msm + h8 * sh / 362880 * ts;
csh - 1 -> h2 * Mpc - h8 * h2 / 3628800 * tc;
# sin(g) is as small as 2^-8 at j = 1: each a on its own up to j = 16, then pieces over which
# sin a changes by at most a factor 1.5.
$ a in (3b-8, 5b-8, 7b-8, 9b-8, 11b-8, 13b-8, 15b-8, 17b-8, 19b-8, 21b-8, 23b-8, 25b-8, 27b-8, 29b-8, 31b-8, 33b-8, 49b-8, 65b-8, 97b-8, 129b-8, 161b-8);
