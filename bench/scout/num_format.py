def group(n):
    s = str(n)
    out = ""
    k = 0
    for i in range(1, len(s) + 1):
        out = s[len(s) - i] + out
        k += 1
        if k % 3 == 0 and i < len(s):
            out = "," + out
    return out
def money(cents):
    return "$" + group((cents - cents % 100) // 100) + "." + str(cents % 100).rjust(2, "0")
items = ["rent", "food", "travel", "books", "misc", "tax"]
def format_table(base):
    lines = []
    for i in range(1, len(items) + 1):
        amount = base * i * i + i * 7
        lines.append(items[i - 1].ljust(8) + "|" + money(amount).rjust(16))
    return lines
check = 0
for _ in range(@N@):
    t = format_table(123457)
    for line in t:
        check += len(line)
    check += len(group(check))
print(check, t[-1])
