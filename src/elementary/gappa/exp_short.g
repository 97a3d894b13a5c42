# The error bound of ExpShort (short_paths.h): for every double x with |x| <= ShortArgument,
# |zh + zl - exp(x)| <= ExpShortError exp(x). The operations are those of ExpShort, line for line,
# each rounded to nearest (rnd); the error-free transformations are written as their exact results
# and the conditions they need are part of the goal. Run by CTest (elementary.gappa.exp_short).

@rnd = float<ieee_64, ne>;

x = rnd(x_);
SquareSplitter = 0x1.8p19;

xs = rnd(x + SquareSplitter);
xh = rnd(xs - SquareSplitter);
xl = rnd(x - xh);
half = rnd(rnd(0.5 * xh) * xh);
one_hi = rnd(1 + x);                  # one = FastTwoSum(1, x): exact, |x| < 1
one_lo = 1 + x - one_hi;
sum_hi = rnd(one_hi + half);          # sum = FastTwoSum(one.hi, half): |half| <= |one.hi| below
sum_lo = one_hi + half - sum_hi;
p = rnd(rnd(1/6) + rnd(x * rnd(rnd(1/24) + rnd(x * rnd(rnd(1/120) + rnd(x * rnd(rnd(1/720) + rnd(x * rnd(1/5040)))))))));
q = rnd(rnd(rnd(x * x) * x) * p);
low = rnd(rnd(one_lo + sum_lo) + rnd(rnd(rnd(xh * xl) + rnd(0.5 * rnd(xl * xl))) + q));
zh = rnd(sum_hi + low);               # FastTwoSum(sum.hi, low): |low| <= |sum.hi| below
zl = sum_hi + low - zh;

# The exact values. exp(x) = T + R: the Taylor polynomial of degree 7 and its Lagrange remainder
# x^8/8! exp(xi) for some xi between 0 and x, so theta = exp(xi) lies in [exp(-2^-7.5), exp(2^-7.5)].
Mxl = x - xh;
Mp = 1/6 + x * (1/24 + x * (1/120 + x * (1/720 + x * (1/5040))));
Mq = (x * x * x) * Mp;
Mlow = (one_lo + sum_lo) + ((xh * Mxl + 0.5 * (Mxl * Mxl)) + Mq);
T = 1 + x + 0.5 * x * x + Mq;
x2 = x * x;
x4 = x2 * x2;
R = x4 * x4 / 40320 * theta;
F = T + R;

{ x in [-0x1.6p-8, 0x1.6p-8] /\ theta in [0.99, 1.006]
  -> |(zh + zl - F) / F| <= 1b-74    # the claim: ExpShortError (short_paths.h)
  /\ half - 0.5 * xh * xh in [0, 0] /\ |half| <= 1b-16 /\ one_hi in [0.99, 1.01]
  /\ sum_hi in [0.99, 1.01] /\ |low| <= 1b-20 }

# x - xh is the rounding error of xs, since xs - SquareSplitter is exact.
x - xh -> (x + SquareSplitter - xs) + ((xs - SquareSplitter) - xh);
# zh + zl = 1 + x + half + (low - one_lo - sum_lo), and x^2/2 = xh^2/2 + xh Mxl + Mxl^2/2.
zh + zl - F -> (half - 0.5 * xh * xh) + (low - Mlow) - (F - T);
F - T -> R;
q - Mq -> (q - rnd(rnd(x * x) * x) * p) + (rnd(rnd(x * x) * x) - x * x * x) * p + x * x * x * (p - Mp);
