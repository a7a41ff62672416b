from functools import cmp_to_key
text = "The quick brown fox jumps over the lazy dog while the five boxing wizards jump quickly and a pack of my box with five dozen liquor jugs sits by the door"
def letter_counts(s):
    counts = {}
    for c in s.lower():
        if "a" <= c <= "z":
            if c in counts:
                counts[c] = counts[c] + 1
            else:
                counts[c] = 1
    return counts
def by_count(a, b):
    if a[1] == b[1]:
        return -1 if a[0] < b[0] else 1
    return -1 if a[1] > b[1] else 1
def histogram(counts, top):
    pairs = [(c, n) for c, n in counts.items()]
    pairs.sort(key=cmp_to_key(by_count))
    out = ""
    for c, n in pairs[:top]:
        bar = ""
        for _ in range(n):
            bar += "#"
        out += c + " " + bar + " " + str(n) + "\n"
    return out, pairs
total = 0
for _ in range(@N@):
    chart, pairs = histogram(letter_counts(text), 6)
    total += len(chart) + 2 * len(pairs) + ord(chart[0])
print(total, len(chart), pairs[0][0], pairs[0][1], pairs[1][0], pairs[-1][1])
