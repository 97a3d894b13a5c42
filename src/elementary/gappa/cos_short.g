# The error bound of CosShort (short_paths.h): for every double x with 0 <= x <= ShortArgument,
# |zh + zl - cos(x)| <= CosShortError cos(x). The operations are those of CosShort, line for line,
# each rounded to nearest (rnd); the error-free transformations are written as their exact results
# and the conditions they need are part of the goal. Run by CTest (elementary.gappa.cos_short).

@rnd = float<ieee_64, ne>;

x = rnd(x_);
SquareSplitter = 0x1.8p19;

xs = rnd(x + SquareSplitter);
xh = rnd(xs - SquareSplitter);
xl = rnd(x - xh);
half = rnd(rnd(0.5 * xh) * xh);
one_hi = rnd(1 - half);               # one = FastTwoSum(1, -half): |half| < 1
one_lo = 1 - half - one_hi;
s = rnd(x * x);
q = rnd(rnd(s * s) * rnd(rnd(1/24) + rnd(s * rnd(-1/720))));
low = rnd(one_lo + rnd(q - rnd(rnd(xh * xl) + rnd(0.5 * rnd(xl * xl)))));
zh = rnd(one_hi + low);               # FastTwoSum(one.hi, low): |low| <= |one.hi| below
zl = one_hi + low - zh;

# The exact values. cos(x) = T + R: the Taylor polynomial of degree 6 and its Lagrange remainder
# x^8/8! cos(xi) for some xi between 0 and x, so theta = cos(xi) lies in [cos(2^-7.5), 1].
Mxl = x - xh;
x2 = x * x;
Mq = (x2 * x2) * (1/24 + x2 * (-1/720));
Mlow = one_lo + (Mq - (xh * Mxl + 0.5 * (Mxl * Mxl)));
T = 1 - 0.5 * x2 + Mq;
R = (x2 * x2) * (x2 * x2) / 40320 * theta;
F = T + R;

{ x in [0, 0x1.6p-8] /\ theta in [0.9999, 1]
  -> |(zh + zl - F) / F| <= 1b-74    # the claim: CosShortError (short_paths.h)
  /\ half - 0.5 * xh * xh in [0, 0] /\ |half| <= 1b-16 /\ one_hi in [0.99, 1] /\ |low| <= 1b-20 }

# x - xh is the rounding error of xs, since xs - SquareSplitter is exact.
x - xh -> (x + SquareSplitter - xs) + ((xs - SquareSplitter) - xh);
# zh + zl = 1 - half + (low - one_lo), and x^2/2 = xh^2/2 + xh Mxl + Mxl^2/2.
zh + zl - F -> (0.5 * xh * xh - half) + (low - Mlow) - (F - T);
F - T -> R;
