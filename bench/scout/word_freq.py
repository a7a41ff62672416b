text = "It was the best of times it was the worst of times it was the age of wisdom it was the age of foolishness it was the epoch of belief it was the epoch of incredulity it was the season of Light"
def count_words(s):
    counts = {}
    for w in s.lower().split(" "):
        n = counts.get(w)
        if n:
            counts[w] = n + 1
        else:
            counts[w] = 1
    return counts
def top_words(counts, k):
    pairs = [[w, n] for w, n in counts.items()]
    pairs.sort(key=lambda p: (-p[1], p[0]))
    return [pairs[i][0] for i in range(k)]
check = 0
for _ in range(@N@):
    c = count_words(text)
    t = top_words(c, 3)
    check += len(c) + c["was"] + len(t[2])
print(check, " ".join(t))
