import math, os
def series(n, t0=0.0, dt=1.0, f=lambda i: 3.0 + 0.25*math.sin(i*0.7)):
    return [(round(t0 + i*dt, 3), round(f(i), 3)) for i in range(n)]
def lines(pairs, fmt="{:.3f} {:.3f}"):
    return [fmt.format(t, x) for t, x in pairs]
cases = {}
cfg = lambda extra="": "&cfg\n tseg = 4.5, fnin = 's.txt', fnout = 'r.res'" + extra + "\n/\n"
p58 = lines(series(58))
# NA on line 10 of a 58-point series (line 1 is the header)
na = ["# age d13C"] + p58[:]
na[9] = na[9].split()[0] + " NA"
cases["na_missing_value"] = ("\n".join(na) + "\n", cfg())
cases["header_without_hash"] = ("age_kyr d13C\n" + "\n".join(p58[:20]) + "\n", cfg())
cases["header_with_comma"] = ("age,d13C\n" + "\n".join(l.replace(" ", ",") for l in p58[:20]) + "\n", cfg())
cases["header_blank_before_hash"] = ("# core 7\n  # age d13C\n" + "\n".join(p58[:20]) + "\n", cfg())
cases["empty_line_in_header"] = ("# core 7\n\n# age d13C\n" + "\n".join(p58[:20]) + "\n", cfg())
cases["spreadsheet_export"] = ("age;d13C\r\n" + "".join(l.replace(".", ",").replace(" ", ";") + "\r\n" for l in p58[:20]), cfg())
cases["cr_only_line_ends"] = ("".join(l + "\r" for l in p58[:20]), cfg())
cases["decimal_commas"] = ("# age d13C\n" + "\n".join(l.replace(".", ",") for l in p58[:20]) + "\n", cfg())
cases["thousands_separator"] = ("# age d13C\n" + "\n".join("1,%03d.5 %.3f" % (200 + 3*i, 3 + 0.1*i) for i in range(12)) + "\n", cfg())
one = p58[:20]
one[6] = one[6].split()[0]
cases["one_number_line"] = ("# age d13C\n" + "\n".join(one) + "\n", cfg())
cases["third_column"] = ("# age d13C err\n" + "\n".join(l + " 0.05" for l in p58[:20]) + "\n", cfg())
cases["last_single_number"] = ("# age d13C\n" + "\n".join(p58[:20]) + "\n20.000\n", cfg())
cases["falling_times"] = ("# age d13C\n" + "\n".join(reversed(p58[:20])) + "\n", cfg())
cases["tseg_past_the_record"] = ("# age d13C\n" + "\n".join(p58[:20]) + "\n", cfg().replace("4.5", "4500"))
cases["fewer_than_three_points"] = ("# age d13C\n" + "\n".join(p58[:2]) + "\n", cfg())
nt = p58[:20]
nt[9] = "NaN " + nt[9].split()[1]
cases["nan_time"] = ("# age d13C\n" + "\n".join(nt) + "\n", cfg())
cases["tseg_negative"] = ("# age d13C\n" + "\n".join(p58[:12]) + "\n", cfg().replace("4.5", "-4.5"))
cases["tseg_zero"] = ("# age d13C\n" + "\n".join(p58[:12]) + "\n", cfg().replace("4.5", "0"))
cases["tseg_nan"] = ("# age d13C\n" + "\n".join(p58[:12]) + "\n", cfg().replace("4.5", "NaN"))
cases["alpha_confidence_level"] = ("# age d13C\n" + "\n".join(p58[:20]) + "\n", cfg(",\n alpha = 0.95"))
cases["text_after_group_end"] = ("# age d13C\n" + "\n".join(p58[:20]) + "\n",
    "&cfg\n fnin = 's.txt', fnout = 'r.res',\n tseg = 3.0 // window\n")
cases["text_after_end"] = ("# age d13C\n" + "\n".join(p58[:20]) + "\n",
    "&cfg\n fnin = 's.txt', fnout = 'r.res', tseg = 3.0 &end of the run\n")
cases["clean"] = ("# age d13C\n" + "\n".join(p58) + "\n", cfg())
# What single precision does: windows shorter than every step, Unix seconds
# of 10-s steps stored 128 s apart, values 10^8 + {0, 1} all stored as 10^8.
cases["tseg_shorter_than_steps"] = ("# age d13C\n" + "\n".join(p58[:20]) + "\n", cfg().replace("4.5", "0.5"))
cases["times_single_precision_merges"] = (
    "# unix_s value\n" + "\n".join(lines(series(20, t0=1700000000.0, dt=10.0), "{:.0f} {:.3f}")) + "\n",
    cfg().replace("4.5", "45"))
cases["values_single_precision_erases"] = (
    "# age value\n" + "\n".join(lines(series(20, f=lambda i: 1e8 + i % 2), "{:.3f} {:.0f}")) + "\n", cfg())
for name, (s, c) in cases.items():
    open(name + ".txt", "w", newline="").write(s)
    open(name + ".cfg", "w", newline="").write(c)
