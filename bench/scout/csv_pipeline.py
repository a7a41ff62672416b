data = """region, product, qty, price
north , bolts, 120, 3
south, nuts ,  80, 2
east, gears, 15 , 40

west, belts, 22, 18
north, gears, 9, 40
# returns below
south, bolts, -30, 3
east , nuts, 200, 2
west, lamps, 4, 95
north, belts, 11, 18
south, lamps, 7 , 95
east, bolts, 64, 3
"""
def load_rows(text):
    rows = []
    for line in text.split("\n")[1:]:
        line = line.strip()
        if line and line[0] != "#":
            fields = line.split(",")
            fields = [f.strip() for f in fields]
            rows.append([fields[0], fields[1], int(fields[2]), int(fields[3])])
    return rows
def summarize(rows):
    totals = {}
    units = {}
    for row in rows:
        t = row[2] * row[3]
        totals[row[0]] = t + totals.get(row[0], 0)
        units[row[1]] = row[2] + units.get(row[1], 0)
    pairs = []
    for region, t in totals.items():
        pairs.append([region, t])
    pairs.sort(key=lambda p: -p[1])
    lines = []
    for p in pairs:
        lines.append(p[0] + ": " + str(p[1]))
    return lines, units["bolts"], len(units)
check = 0
for _ in range(@N@):
    rows = load_rows(data)
    r = summarize(rows)
    check += len(rows) + r[1] + r[2]
    for line in r[0]:
        check += len(line)
print(check, r[0][0], r[0][3])
