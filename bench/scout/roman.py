numerals = [1000, "M", 900, "CM", 500, "D", 400, "CD", 100, "C", 90, "XC", 50, "L", 40, "XL", 10, "X", 9, "IX", 5, "V", 4, "IV", 1, "I"]
digit_values = {"I": 1, "V": 5, "X": 10, "L": 50, "C": 100, "D": 500, "M": 1000}
def to_roman(n):
    out = ""
    for k in range(0, len(numerals), 2):
        v, s = numerals[k], numerals[k + 1]
        while n >= v:
            out += s
            n -= v
    return out
def from_roman(s):
    total = 0
    prev = 0
    for c in reversed(s):
        v = digit_values[c]
        if v < prev:
            total -= v
        else:
            total += v
            prev = v
    return total
check = 0
for _ in range(@N@):
    for i in range(1, 41):
        r = to_roman(i * 97)
        check += len(r) + from_roman(r)
print(check, r)
