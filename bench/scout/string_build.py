def pad_left(s, width):
    while len(s) < width:
        s = " " + s
    return s
def times_table(n):
    out = ""
    for i in range(1, n + 1):
        line = ""
        for j in range(1, n + 1):
            line += pad_left(str(i * j), 4)
        out += line + " |" + str(i) + "\n"
    return out
def diamond(n):
    out = ""
    for i in range(1, n + 1):
        row = ""
        for _ in range(n - i):
            row += " "
        for _ in range(2 * i - 1):
            row += "*"
        out += row + "\n"
    return out
def checksum(s):
    total = 0
    for i in range(1, len(s) + 1):
        if i % 7 == 0:
            total += ord(s[i - 1])
    return total
total = 0
for _ in range(@N@):
    text = times_table(9) + diamond(6) + "end"
    total += len(text) + checksum(text)
print(total, len(text))
