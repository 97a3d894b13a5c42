# The error bound of ExpGeneral (exp.cpp): for every double x with ShortArgument <= |x| <= 4.5,
# |zh + zl - exp(x) 2^-m| <= ExpGeneralError exp(x) 2^-m before the exact scaling by 2^m. The
# operations are those of ExpGeneral, line for line, each rounded to nearest (rnd); the
# error-free transformations are written as their exact results. Run by CTest
# (elementary.gappa.exp_general).
#
# Hypotheses, each checked by make_tables.py when it writes tables.h: ExpInverseStep is within
# 2^-48 of IL = 128/ln 2; ExpStep1 + ExpStep2 is within 2^-109 of ln2/128 = 1/IL; the table row
# j holds th = RN(T) and tl = RN(T - th) for T = 2^(j/128) in [1, 2).

@rnd = float<ieee_64, ne>;

x = rnd(x_);
ExpInverseStep = 0x1.71547652b82fep+7;
ExpStep1 = 0x1.62e42fefa3800p-8;
ExpStep2 = 0x1.ef35793c76730p-52;
Shifter = 0x1.8p52;

y0 = rnd(x * ExpInverseStep);
ks = rnd(y0 + Shifter);
kd = rnd(ks - Shifter);               # RoundToInteger
t = rnd(x - rnd(kd * ExpStep1));
kl2 = rnd(kd * ExpStep2);
c = -kl2;
h = rnd(t + c);                       # r = TwoSum(t, -(k ExpStep2)): exact
rl = t + c - h;
sh = rnd(h * h);                      # square = TwoProduct(h, h): exact
sl = h * h - sh;
s3 = rnd(sh * h);
p = rnd(rnd(1/6) + rnd(h * rnd(rnd(1/24) + rnd(h * rnd(rnd(1/120) + rnd(h * rnd(1/720)))))));
q = rnd(s3 * p);
hs = rnd(0.5 * sh);
ehi = rnd(h + hs);                    # e = FastTwoSum(h, hs): |hs| <= |h| as |h| < 1
elo = h + hs - ehi;
eLo = rnd(elo + rnd(rl + rnd(rnd(0.5 * sl) + rnd(rnd(h * rl) + q))));
th = rnd(T);
tl = rnd(T - th);
phi = rnd(th * ehi);                  # p = TwoProduct(th, e.hi): exact
plo = th * ehi - phi;
lo = rnd(tl + rnd(rnd(th * eLo) + rnd(rnd(tl * ehi) + plo)));
yhi = rnd(th + phi);                  # y = FastTwoSum(th, p.hi): |p.hi| <= th below
ylo = th + phi - yhi;
w = rnd(ylo + lo);
zh = rnd(yhi + w);                    # z = FastTwoSum(y.hi, w): |w| <= |y.hi| below
zl = yhi + w - zh;

# The exact values: r = x - k/IL, h + d = r, and exp(x) 2^-m = T exp(h) exp(d), each exponential
# a Taylor polynomial with its Lagrange remainder (theta7 = exp(xi) for |xi| <= |h| < 2^-8.5,
# thetad = exp(xi) for |xi| <= |d| < 2^-60).
r = x - kd / IL;
Mp = 1/6 + h * (1/24 + h * (1/120 + h * (1/720)));
Mq = h * h * h * Mp;
MeLo = elo + (rl + (0.5 * sl + (h * rl + Mq)));
Mlo = tl + (th * MeLo + (tl * ehi + plo));
h2 = h * h;
h4 = h2 * h2;
R7 = h4 * h2 * h / 5040 * theta7;
EH = 1 + h + 0.5 * h * h + Mq + R7;
d = r - h;
ED = 1 + d + 0.5 * d * d * thetad;
F = T * EH * ED;
A1 = 1 + ehi + MeLo;

{ |x| in [0x1.6p-8, 4.5] /\ IL - ExpInverseStep in [-1b-48, 1b-48]
  /\ ExpStep1 + ExpStep2 - 1 / IL in [-1b-109, 1b-109]
  /\ T in [1, 2] /\ theta7 in [0.99, 1.01] /\ thetad in [0.99, 1.01]
  -> |(zh + zl - F) / F| <= 1b-70    # the claim: ExpGeneralError (exp.cpp)
  /\ t - (x - kd * ExpStep1) in [0, 0] /\ hs - 0.5 * sh in [0, 0] /\ kd in [-831, 831]
  /\ |phi| <= 1b-7 /\ |w| <= 1b-26 /\ yhi in [0.99, 2.02] }

# k is the nearest integer to y0 (the shifter), and r IL = x IL - k.
y0 - kd -> (y0 + Shifter - ks) + ((ks - Shifter) - kd);
r -> (x * IL - kd) / IL;
x * IL - kd -> x * (IL - ExpInverseStep) + (x * ExpInverseStep - y0) + (y0 - kd);
x - kd * ExpStep1 -> r + kd * (1 / IL - ExpStep1);
r - (t + c) -> (x - kd * ExpStep1 - t) + kd * (ExpStep1 + ExpStep2 - 1 / IL) + (kl2 - kd * ExpStep2);
# zh + zl = th + th ehi + lo - plo + (w - ylo - lo), and 1 + ehi + MeLo = 1 + h + h^2/2 + rl + h rl + Mq.
zh + zl - F -> (lo - Mlo) + (w - (ylo + lo)) - tl * MeLo + (th + tl - T) * A1 + T * (A1 - EH * ED);
A1 - EH * ED -> (hs - 0.5 * sh) - rl * (0.5 * h * h + Mq + R7) - R7 - EH * (r - (t + c)) - EH * d * d * thetad * 0.5;
th + tl - T -> tl - (T - th);
q - Mq -> (q - s3 * p) + (s3 - h * h * h) * p + h * h * h * (p - Mp);
s3 - h * h * h -> (s3 - sh * h) + (sh - h * h) * h;
