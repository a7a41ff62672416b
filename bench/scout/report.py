items = [["apples", 12, 3], ["pears", 7, 4], ["plums", 30, 1], ["figs", 5, 9], ["limes", 18, 2]]
def report(rows):
    out = []
    total = 0
    for r in rows:
        cost = r[1] * r[2]
        total += cost
        out.append(r[0] + ": " + str(r[1]) + " x " + str(r[2]) + " = " + str(cost))
    out.append("total: " + str(total) + " over " + str(len(rows)) + " lines")
    return out
chars = 0
for _ in range(@N@):
    for line in report(items):
        chars += len(line)
print(chars, report(items)[-1])
